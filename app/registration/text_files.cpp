#include "app/registration/text_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/runtime/errors.hpp"
#include "core/runtime/hex.hpp"
#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Registration {

namespace {

using Core::Runtime::UniqueFd;

// Names already taken are tried again with fresh random bytes; this many clashes in a row
// mean something else is at work in the folder.
constexpr int TemporaryNameAttempts = 16;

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

// Sixteen hexadecimal digits from the kernel's generator: enough that nobody guesses the
// name in advance, and a file name needs nothing stronger.
std::string RandomSuffix(const std::string& path) {
  std::array<unsigned char, 8> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      FailWithErrno("write", path);
    }
    filled += static_cast<std::size_t>(got);
  }
  return Core::Runtime::HexText(bytes, Core::Runtime::HexCase::Lower);
}

// A new file beside the target, removed again unless it was renamed over the target.
class TemporaryFile {
 public:
  // Created exclusively, so nothing already at the name (a symlink above all) is opened;
  // mode 0666 lets the umask and the folder's default ACL shape it as any new file.
  explicit TemporaryFile(const std::filesystem::path& target) {
    const std::string folder = target.parent_path().string();
    const std::string prefix = (folder.empty() ? std::string() : folder + "/") + "." + target.filename().string() + ".";
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
      std::string candidate = prefix + RandomSuffix(target.string());
      fd_.Reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_) {
        path_ = std::move(candidate);
        return;
      }
      if (errno != EEXIST) {
        break;
      }
    }
    FailWithErrno("write", target.string());
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }

  [[nodiscard]] int Fd() const noexcept { return fd_.Get(); }

  // Closes the file; a delayed write error (a network file system) can show up only here.
  [[nodiscard]] bool Close() noexcept { return ::close(fd_.Release()) == 0; }

  // Renames the file over `target`, which replaces a symlink there rather than its target.
  [[nodiscard]] bool RenameOver(const std::string& target) noexcept {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

void WriteFully(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      FailWithErrno("write", path);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The permission bits of a regular file at `path`, which its replacement keeps, as a file
// rewritten in place would; nothing for a new file or a symlink.
std::optional<mode_t> ModeToKeep(const std::string& path) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
    return std::nullopt;
  }
  return existing.st_mode & 0777;
}

// Makes the rename itself durable, so that a command that reported success has its files
// on disk after a power cut. A folder this process may write to but not read, or a file
// system that cannot sync folders (EINVAL), leaves the new file in place and whole: only
// there is the sync passed over.
void SyncFolder(const std::filesystem::path& folder, const std::string& path) {
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  const UniqueFd directory(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) {
    return;
  }
  if (::fsync(directory.Get()) != 0 && errno != EINVAL) {
    FailWithErrno("write", path);
  }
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
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    CreateDirectories(parent.string());
  }
  const std::optional<mode_t> mode = ModeToKeep(path);
  TemporaryFile temporary(target);
  if (mode.has_value() && ::fchmod(temporary.Fd(), *mode) != 0) {
    FailWithErrno("write", path);
  }
  WriteFully(temporary.Fd(), text, path);
  // On disk before the rename: a crash then leaves the old file or the new one, whole.
  if (::fsync(temporary.Fd()) != 0 || !temporary.Close() || !temporary.RenameOver(path)) {
    FailWithErrno("write", path);
  }
  SyncFolder(parent, path);
}

void TextFiles::DeleteIfExists(const std::string& path) {
  // ENOTDIR: a folder on the way is a regular file, so the file cannot exist either.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    FailWithErrno("delete", path);
  }
}

}  // namespace Zentravo::Kovra::Registration
