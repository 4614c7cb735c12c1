#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "core/runtime/byte_stream.hpp"
#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Core::Runtime {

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

// Writes a blocking file descriptor like FdWriter, but holds what it is given until Flush, so
// that a frame's header and payload leave together in one write(2): a peer that wakes up for
// the header finds the whole frame. Bytes that do not fit beside what is held go out at once
// with it in one writev(2), so that holds for a payload of any size too. Bytes still held when
// the writer goes are dropped: Flush first.
class BufferedFdWriter final : public IByteWriter {
 public:
  static constexpr std::size_t DefaultCapacity = 4'096;

  // Borrows `fd`: the caller keeps it open for the writer's life and closes it.
  explicit BufferedFdWriter(int fd, std::size_t capacity = DefaultCapacity);

  BufferedFdWriter(const BufferedFdWriter&) = delete;
  BufferedFdWriter& operator=(const BufferedFdWriter&) = delete;

  void Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) override;
  // Writes what is held. After a failure nothing is held any more: what the descriptor did
  // not take is lost with the stream.
  void Flush(std::stop_token stopToken) override;

 private:
  // Writes the held bytes, then `more`, with as few system calls as the descriptor allows.
  void WriteHeldAnd(std::span<const std::uint8_t> more);

  int fd_;
  std::size_t capacity_;
  std::vector<std::uint8_t> held_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
