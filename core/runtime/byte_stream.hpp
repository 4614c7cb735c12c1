#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

namespace Zentravo::Kovra::Core::Runtime {

// A source of bytes. Implementations throw OperationCanceledException when the token is
// already stopped as a read starts (a read that is blocked need not wake up when it is
// stopped later) and IOException when the source fails.
class IByteReader {
 public:
  virtual ~IByteReader() = default;

  // Reads at least one and at most buffer.size() bytes, blocking until some arrive.
  // Returns 0 only at the end of the input (or for an empty buffer).
  virtual std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) = 0;

 protected:
  IByteReader() = default;
  IByteReader(const IByteReader&) = default;
  IByteReader(IByteReader&&) = default;
  IByteReader& operator=(const IByteReader&) = default;
  IByteReader& operator=(IByteReader&&) = default;
};

// A sink of bytes, with the same cancellation and error rules as IByteReader.
class IByteWriter {
 public:
  virtual ~IByteWriter() = default;

  // Writes every byte of `bytes` or throws.
  virtual void Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) = 0;

  // Pushes whatever the writer buffers on to its destination.
  virtual void Flush(std::stop_token stopToken) = 0;

 protected:
  IByteWriter() = default;
  IByteWriter(const IByteWriter&) = default;
  IByteWriter(IByteWriter&&) = default;
  IByteWriter& operator=(const IByteWriter&) = default;
  IByteWriter& operator=(IByteWriter&&) = default;
};

}  // namespace Zentravo::Kovra::Core::Runtime
