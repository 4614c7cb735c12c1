#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/runtime/byte_stream.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// Serves a fixed byte sequence, then end of input. For one reader thread at a time.
class MemoryReader final : public IByteReader {
 public:
  static constexpr std::size_t Unlimited = std::numeric_limits<std::size_t>::max();

  // `maxBytesPerRead` (at least 1) bounds what one read delivers, so that data can arrive
  // in pieces.
  explicit MemoryReader(std::vector<std::uint8_t> bytes, std::size_t maxBytesPerRead = Unlimited);

  // Makes the input fail with IOException at `offset`; the bytes before it are delivered first.
  void FailAt(std::size_t offset) noexcept { failAt_ = offset; }

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override;

  // Bytes delivered so far.
  [[nodiscard]] std::size_t Position() const noexcept { return position_; }
  // Reads served so far, those that reported the end of input included.
  [[nodiscard]] std::size_t ReadCount() const noexcept { return readCount_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t maxBytesPerRead_;
  std::optional<std::size_t> failAt_;
  std::size_t position_ = 0;
  std::size_t readCount_ = 0;
};

// Collects what is written and records the calls. For one writer thread at a time; read
// the results once the writing is done.
class MemoryWriter final : public IByteWriter {
 public:
  // With a capacity, the writer accepts that many bytes and then fails with IOException,
  // like a pipe whose reader has gone; the write that crosses the limit keeps what fits.
  explicit MemoryWriter(std::optional<std::size_t> capacity = std::nullopt) noexcept : capacity_(capacity) {}

  void Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) override;
  void Flush(std::stop_token stopToken) override;

  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const noexcept { return bytes_; }
  // Write calls that completed, empty ones included.
  [[nodiscard]] std::size_t WriteCount() const noexcept { return writeCount_; }
  [[nodiscard]] std::size_t FlushCount() const noexcept { return flushCount_; }
  // How many bytes had been written when the last flush happened.
  [[nodiscard]] std::size_t FlushedLength() const noexcept { return flushedLength_; }

 private:
  std::optional<std::size_t> capacity_;
  std::vector<std::uint8_t> bytes_;
  std::size_t writeCount_ = 0;
  std::size_t flushCount_ = 0;
  std::size_t flushedLength_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Runtime
