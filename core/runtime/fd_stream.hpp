#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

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

}  // namespace Zentravo::Kovra::Core::Runtime
