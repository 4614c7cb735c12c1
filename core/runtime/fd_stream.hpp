#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "core/runtime/byte_stream.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// Sole owner of a file descriptor: closes it when destroyed. Empty holds -1.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }

  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int Get() const noexcept { return fd_; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives up ownership without closing.
  [[nodiscard]] int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held so far and takes `fd` instead.
  void Reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Reads a blocking file descriptor. EINTR is retried; a read that has started blocking
// stays blocked until data, end of input or an error arrives.
class FdReader final : public IByteReader {
 public:
  // Borrows `fd`: the caller keeps it open for the reader's life and closes it. Standard
  // input is wrapped this way.
  explicit FdReader(int fd);
  // Owns `fd` and closes it when the reader goes.
  explicit FdReader(UniqueFd fd);

  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override;

 private:
  UniqueFd owned_;
  int fd_;
};

// Writes a blocking file descriptor, continuing short writes and retrying EINTR. Nothing
// is buffered, so Flush only checks the token. A closed peer shows as an IOException
// ("Broken pipe") only where SIGPIPE is ignored; otherwise the signal ends the process.
class FdWriter final : public IByteWriter {
 public:
  // Borrows `fd`: the caller keeps it open for the writer's life and closes it. Standard
  // output is wrapped this way.
  explicit FdWriter(int fd);
  // Owns `fd` and closes it when the writer goes, which the peer sees as end of input.
  explicit FdWriter(UniqueFd fd);

  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  void Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) override;
  void Flush(std::stop_token stopToken) override;

 private:
  UniqueFd owned_;
  int fd_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
