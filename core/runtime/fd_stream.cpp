#include "core/runtime/fd_stream.hpp"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and a POSIX one (fills the buffer);
// these two overloads accept whichever the C library declares.
[[maybe_unused]] const char* ErrorTextFrom(const char* gnuResult, const char* /*buffer*/) { return gnuResult; }
[[maybe_unused]] const char* ErrorTextFrom(int posixResult, const char* buffer) {
  return posixResult == 0 ? buffer : "Unknown error";
}

// strerror itself may share one buffer between threads; the reader and the writer run on
// different ones.
std::string ErrorText(int error) {
  std::array<char, 256> buffer{};
  return ErrorTextFrom(strerror_r(error, buffer.data(), buffer.size()), buffer.data());
}

int CheckedFd(int fd) {
  if (fd < 0) {
    throw ArgumentOutOfRangeException("A file descriptor cannot be negative.", "fd");
  }
  return fd;
}

void ThrowIfStopped(const std::stop_token& stopToken) {
  if (stopToken.stop_requested()) {
    throw OperationCanceledException("The operation was canceled.");
  }
}

// Writes `first`, then `second`, continuing short writes and retrying EINTR; one writev(2)
// carries both while the descriptor takes them.
void WriteAll(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  while (!first.empty() || !second.empty()) {
    std::array<iovec, 2> pieces{};
    int count = 0;
    for (const std::span<const std::uint8_t> piece : {first, second}) {
      if (!piece.empty()) {
        // writev only reads through the pointer.
        pieces[static_cast<std::size_t>(count++)] = {const_cast<std::uint8_t*>(piece.data()), piece.size()};
      }
    }
    const ssize_t written = ::writev(fd, pieces.data(), count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw IOException(fmt::format("Write failed: {}", ErrorText(errno)));
    }
    if (written == 0) {
      throw IOException("Write failed: no byte was accepted");
    }
    auto left = static_cast<std::size_t>(written);
    const std::size_t fromFirst = std::min(left, first.size());
    first = first.subspan(fromFirst);
    left -= fromFirst;
    second = second.subspan(left);
  }
}

}  // namespace

FdReader::FdReader(int fd) : fd_(CheckedFd(fd)) {}

// owned_ is declared before fd_ and so is initialised first; fd_ depends on that order, because
// the parameter has been moved from by then.
FdReader::FdReader(UniqueFd fd) : owned_(std::move(fd)), fd_(CheckedFd(owned_.Get())) {}

std::size_t FdReader::Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  // This 0 looks the same as end of input, so callers should pass a non-empty buffer when they
  // test for the end.
  if (buffer.empty()) {
    return 0;
  }
  while (true) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    // A signal interrupted the call before any data arrived, so it is simply repeated, without
    // looking at the token again.
    if (errno != EINTR) {
      throw IOException(fmt::format("Read failed: {}", ErrorText(errno)));
    }
  }
}

FdWriter::FdWriter(int fd) : fd_(CheckedFd(fd)) {}

FdWriter::FdWriter(UniqueFd fd) : owned_(std::move(fd)), fd_(CheckedFd(owned_.Get())) {}

void FdWriter::Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  WriteAll(fd_, bytes, {});
}

void FdWriter::Flush(std::stop_token stopToken) { ThrowIfStopped(stopToken); }

BufferedFdWriter::BufferedFdWriter(int fd, std::size_t capacity) : fd_(CheckedFd(fd)), capacity_(capacity) {
  held_.reserve(capacity_);
}

void BufferedFdWriter::Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  if (bytes.size() <= capacity_ - held_.size()) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return;
  }
  WriteHeldAnd(bytes);
}

void BufferedFdWriter::Flush(std::stop_token stopToken) {
  ThrowIfStopped(stopToken);
  if (!held_.empty()) {
    WriteHeldAnd({});
  }
}

void BufferedFdWriter::WriteHeldAnd(std::span<const std::uint8_t> more) {
  try {
    WriteAll(fd_, held_, more);
  } catch (...) {
    held_.clear();
    throw;
  }
  held_.clear();
}

}  // namespace Zentravo::Kovra::Core::Runtime
