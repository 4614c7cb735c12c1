#pragma once

#include <cstddef>
#include <string>

#include "core/runtime/errors.hpp"
#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// Why ReadRegularFile gave no content.
enum class FileReadFailure {
  Missing,     // nothing at the path, or a part of it is not a directory
  Directory,   // the path names a directory
  NotRegular,  // a pipe, a device, a socket: nothing with a size that surely ends
  TooLarge,    // more than the bytes allowed
  Denied,      // the system refuses access
  Failed,      // any other failure of the system, while opening or reading
};

// A file that ReadRegularFile did not read, with the reason and, as message, the platform's
// words for it (naming the path). Each caller maps the reason to its own texts.
class FileReadException : public IOException {
 public:
  FileReadException(FileReadFailure failure, std::string message);
  [[nodiscard]] FileReadFailure Failure() const noexcept { return failure_; }
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "FileReadException"; }

 private:
  FileReadFailure failure_;
};

// The whole content of the regular file at `path`, at most `maxBytes` bytes, in storage that
// is wiped when it goes: such a file may hold a key in the clear or a password. Anything but
// a regular file is refused before it is opened, and again once opened (it may have been
// swapped since); the opening does not wait, should a pipe have taken the file's place, and
// no more than `maxBytes` + 1 bytes are ever read, so a file that grows is caught too.
// Raises FileReadException.
[[nodiscard]] SecureBuffer ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace Zentravo::Kovra::Core::Runtime
