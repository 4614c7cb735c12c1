#pragma once

#include <cstddef>
#include <string>

#include "core/runtime/errors.hpp"
#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// Why ReadSecretFile gave no content.
enum class FileReadFailure {
  Missing,     // nothing at the path, or a part of it is not a directory
  Directory,   // the path names a directory
  NotRegular,  // a pipe, a device, a socket, where only regular files are read
  TooLarge,    // more than the bytes allowed
  Denied,      // the system refuses access
  Failed,      // any other failure of the system, while opening or reading
};

// A file that ReadSecretFile did not read, with the reason and, as message, the platform's
// words for it (naming the path). Each caller maps the reason to its own texts.
class FileReadException : public IOException {
 public:
  FileReadException(FileReadFailure failure, std::string message);
  [[nodiscard]] FileReadFailure Failure() const noexcept { return failure_; }
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "FileReadException"; }

 private:
  FileReadFailure failure_;
};

// What ReadSecretFile makes of a path that is neither a regular file nor a directory.
enum class Streams {
  // Refused before it is opened, and again once opened (it may have been swapped since); the
  // opening does not wait, should a pipe have taken the file's place. For a path that a
  // dialog chose: a pipe could block the browser host for good.
  Refused,
  // Read like a file, to its end: the user who names a pipe (`--password-file <(…)`,
  // /dev/stdin) on the command line hands a secret over without writing it to disk.
  Read,
};

// The whole content of the file at `path`, at most `maxBytes` bytes, in storage that is wiped
// when it goes: such a file may hold a key in the clear or a password. No more than
// `maxBytes` + 1 bytes are ever read, so a file that grows, or a device that never ends, is
// caught too. Raises FileReadException.
[[nodiscard]] SecureBuffer ReadSecretFile(const std::string& path, std::size_t maxBytes,
                                          Streams streams = Streams::Refused);

}  // namespace Zentravo::Kovra::Core::Runtime
