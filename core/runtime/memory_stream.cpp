/*
 * Provides an in-memory reader and writer that check the stop token before anything else and can
 * be made to fail at a chosen byte. The reader moves a position through its fixed bytes, while the
 * writer appends to a growing vector and counts only the calls that complete.
 */
#include "core/runtime/memory_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

namespace {

void ThrowIfStopped(const std::stop_token& stopToken) {
  if (stopToken.stop_requested()) {
    throw OperationCanceledException("The operation was canceled.");
  }
}

}  // namespace

MemoryReader::MemoryReader(std::vector<std::uint8_t> bytes, std::size_t maxBytesPerRead)
    : bytes_(std::move(bytes)), maxBytesPerRead_(maxBytesPerRead) {
  if (maxBytesPerRead_ == 0) {
    throw ArgumentOutOfRangeException("At least one byte must be delivered per read.", "maxBytesPerRead");
  }
}

std::size_t MemoryReader::Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  std::size_t end = bytes_.size();
  if (failAt_) {
    if (position_ >= *failAt_) {
      throw IOException(fmt::format("Read failed: simulated error at offset {}", *failAt_));
    }
    end = std::min(end, *failAt_);
  }
  // The check above keeps position_ below the failure offset, so the subtraction cannot wrap. With
  // 10 bytes, a limit of 4 and a failure offset of 6, reads into a large buffer return 4, then 2,
  // and the third throws.
  const std::size_t count = std::min({buffer.size(), maxBytesPerRead_, end - position_});
  const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(position_);
  std::copy(from, from + static_cast<std::ptrdiff_t>(count), buffer.begin());
  position_ += count;
  ++readCount_;
  return count;
}

void MemoryWriter::Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  if (capacity_) {
    // Only this function grows bytes_, and never past the capacity.
    const std::size_t room = *capacity_ - bytes_.size();
    if (bytes.size() > room) {
      // What fits is stored before the throw, but the call is not counted: with capacity 5 and 3
      // bytes held, a write of 4 keeps 2.
      bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room));
      throw IOException("Write failed: Broken pipe");
    }
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  ++writeCount_;
}

void MemoryWriter::Flush(std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  ++flushCount_;
  flushedLength_ = bytes_.size();
}

}  // namespace Zentravo::Kovra::Core::Runtime
