/*
 * Creates directories and writes or deletes whole files through POSIX calls, turning each failure
 * into one of two exception types. Every error ends in one function that builds the message and
 * picks the type, whether it came from errno or from std::filesystem.
 */
#include "app/registration/text_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/runtime/errors.hpp"
#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Registration {

namespace {

[[noreturn]] void Fail(std::string_view action, const std::string& path, std::error_code error) {
  const std::string message = fmt::format("Could not {} '{}': {}", action, path, error.message());
  // Comparing with std::errc conditions works for the filesystem library's codes as well as for
  // those made from errno.
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    throw Core::Runtime::UnauthorizedAccessException(message);
  }
  throw Core::Runtime::IOException(message);
}

[[noreturn]] void FailWithErrno(std::string_view action, const std::string& path) {
  // errno is read here before any message is formatted, since later calls could overwrite it.
  Fail(action, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

void TextFiles::CreateDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    Fail("create the directory", path, error);
  }
}

void TextFiles::WriteAll(const std::string& path, std::string_view text) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name such as "a.json" has an empty parent, and there is no directory to create.
  if (!parent.empty()) {
    CreateDirectories(parent.string());
  }
  // O_TRUNC empties an existing file at once, so a write that fails later leaves it partly
  // written. The process's umask narrows the 0666 mode of a new file.
  Core::Runtime::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) {
    FailWithErrno("write", path);
  }
  while (!text.empty()) {
    const ssize_t written = ::write(file.Get(), text.data(), text.size());
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) {
        continue;
      }
      FailWithErrno("write", path);
    }
    // write may accept less than it was given: if it takes 4,096 of 10,000 bytes, the loop goes on
    // with the remaining 5,904.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // A delayed write error (a full disk, a network file system) shows up only here.
  if (::close(file.Release()) != 0) {
    // Release has already given up the descriptor, so the throw does not close it a second time.
    FailWithErrno("write", path);
  }
}

void TextFiles::DeleteIfExists(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    FailWithErrno("delete", path);
  }
}

}  // namespace Zentravo::Kovra::Registration
