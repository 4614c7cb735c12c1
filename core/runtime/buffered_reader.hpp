#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "core/runtime/byte_stream.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// Reads its source in chunks and hands the bytes out in whatever sizes are asked for, so that a
// stream of small frames costs one read of the source per chunk instead of two per frame (the
// header, then the payload). A read at least as large as the chunk goes straight to the
// source, without a copy. It only reads when nothing is left over, and then once, so it never
// blocks for bytes that nobody has asked for yet. For one reader thread at a time.
class BufferedReader final : public IByteReader {
 public:
  static constexpr std::size_t DefaultCapacity = 16'384;

  // Raises ArgumentNullException naming "source" and ArgumentOutOfRangeException naming
  // "capacity" for a capacity of 0.
  explicit BufferedReader(std::unique_ptr<IByteReader> source, std::size_t capacity = DefaultCapacity);

  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Fails with OperationCanceledException when the token is stopped, even while bytes are left
  // over; the source's failures pass through unchanged.
  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override;

 private:
  std::unique_ptr<IByteReader> source_;
  // Not cleared when made: a host whose input ends at once never touches its pages.
  std::unique_ptr<std::uint8_t[]> chunk_;
  std::size_t capacity_;
  // The part of chunk_ not handed out yet.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Runtime
