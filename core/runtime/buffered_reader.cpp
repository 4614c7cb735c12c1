#include "core/runtime/buffered_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

namespace {

std::unique_ptr<IByteReader> Required(std::unique_ptr<IByteReader> source) {
  if (!source) {
    throw ArgumentNullException("source");
  }
  return source;
}

std::size_t CheckedCapacity(std::size_t capacity) {
  if (capacity == 0) {
    throw ArgumentOutOfRangeException("A buffer needs room for at least one byte.", "capacity");
  }
  return capacity;
}

}  // namespace

BufferedReader::BufferedReader(std::unique_ptr<IByteReader> source, std::size_t capacity)
    : source_(Required(std::move(source))),
      chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(CheckedCapacity(capacity))),
      capacity_(capacity) {}

std::size_t BufferedReader::Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) {
  if (stopToken.stop_requested()) {
    throw OperationCanceledException("The operation was canceled.");
  }
  if (buffer.empty()) {
    return 0;
  }
  if (begin_ == end_) {
    if (buffer.size() >= capacity_) {
      return source_->Read(buffer, std::move(stopToken));
    }
    const std::size_t received = source_->Read(std::span(chunk_.get(), capacity_), std::move(stopToken));
    if (received == 0) {
      return 0;
    }
    begin_ = 0;
    end_ = received;
  }
  const std::size_t count = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), chunk_.get() + begin_, count);
  begin_ += count;
  return count;
}

}  // namespace Zentravo::Kovra::Core::Runtime
