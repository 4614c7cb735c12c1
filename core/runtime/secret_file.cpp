/*
 * Reads a whole file into a wiping buffer under a byte limit. The path is checked by stat, opened,
 * and checked again by fstat on the descriptor, then a loop reads until end of input or one byte
 * past the limit. System errors and refusals alike leave as FileReadException.
 */
#include "core/runtime/secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Core::Runtime {

namespace {

[[noreturn]] void FailWith(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) {
    throw FileReadException(FileReadFailure::Missing, "Could not find file '" + path + "'.");
  }
  if (error == EACCES || error == EPERM) {
    throw FileReadException(FileReadFailure::Denied, "Access to the path '" + path + "' is denied.");
  }
  throw FileReadException(FileReadFailure::Failed, std::string(std::strerror(error)) + ": '" + path + "'");
}

[[noreturn]] void FailTooLarge(const std::string& path, std::size_t maxBytes) {
  throw FileReadException(FileReadFailure::TooLarge,
                          "The file '" + path + "' is larger than " + std::to_string(maxBytes) + " bytes.");
}

void CheckKind(const std::string& path, const struct stat& status, std::size_t maxBytes, Streams streams) {
  if (S_ISDIR(status.st_mode)) {
    throw FileReadException(FileReadFailure::Directory, "Access to the path '" + path + "' is denied.");
  }
  if (!S_ISREG(status.st_mode)) {
    if (streams == Streams::Refused) {
      throw FileReadException(FileReadFailure::NotRegular, "The path '" + path + "' is not a regular file.");
    }
    // Such a path has no dependable size to test, so the limit falls to the read loop alone.
    return;
  }
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
    FailTooLarge(path, maxBytes);
  }
}

}  // namespace

FileReadException::FileReadException(FileReadFailure failure, std::string message)
    : IOException(std::move(message)), failure_(failure) {}

SecureBuffer ReadSecretFile(const std::string& path, std::size_t maxBytes, Streams streams) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    FailWith(path, errno);
  }
  CheckKind(path, status, maxBytes, streams);
  // A pipe that is to be read waits for its writer, as the user who named it expects.
  const int noWait = streams == Streams::Refused ? O_NONBLOCK : 0;
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | noWait));
  // When the open fails, fstat is skipped, so errno still holds the reason for the open.
  if (!file || ::fstat(file.Get(), &status) != 0) {
    FailWith(path, errno);
  }
  // From here on `status` describes the opened file, so the buffer below is sized from it and not
  // from the earlier path lookup.
  CheckKind(path, status, maxBytes, streams);

  // Room for the file as it stands and the one byte more that tells one which has grown.
  const std::size_t readable = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
  SecureBuffer content(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t length = 0;
  while (length < readable) {
    if (length == content.size()) {
      // At least doubles, by 4096 or more, but never past `readable`: a pipe reporting size 0 goes
      // 1, 4097, 8194 bytes if the limit allows.
      content.Resize(length + std::min(readable - length, std::max<std::size_t>(length, 4096)));
    }
    const ssize_t got = ::read(file.Get(), content.data() + length, content.size() - length);
    if (got > 0) {
      length += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // An interrupted read (EINTR) changes nothing and is simply tried again.
      FailWith(path, errno);
    }
  }
  // With a limit of 10, a file grown to 12 stops the loop at 11 and fails here.
  if (length > maxBytes) {
    FailTooLarge(path, maxBytes);
  }
  // Drops the unused tail, so size() is the number of bytes read, 0 for an empty file.
  content.Resize(length);
  return content;
}

}  // namespace Zentravo::Kovra::Core::Runtime
