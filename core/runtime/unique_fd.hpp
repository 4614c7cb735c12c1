#pragma once

namespace Zentravo::Kovra::Core::Runtime {

// Sole owner of a file descriptor: closes it when destroyed. Empty holds -1.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }

  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int Get() const noexcept { return fd_; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives up ownership without closing.
  [[nodiscard]] int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held so far and takes `fd` instead.
  void Reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// The two ends of a pipe, both close-on-exec so that no child process inherits them unless
// it is given a copy on purpose (posix_spawn's dup2 onto 0, 1 and 2 clears the flag).
struct Pipe {
  UniqueFd ReadEnd;
  UniqueFd WriteEnd;
};

// Raises IOException with the system's reason when no pipe can be made.
[[nodiscard]] Pipe MakePipe();

}  // namespace Zentravo::Kovra::Core::Runtime
