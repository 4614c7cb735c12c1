/*
 * Spawns a child in a process group of its own with its standard streams wired as asked, and
 * offers waits and reads that end at a deadline. The constructor prepares the descriptors, spawns,
 * then opens a pidfd, so waiting for exit and waiting for pipe data go through the same poll. The
 * exit status is stored once, after which later waits return it directly. The free functions at
 * the end move whole buffers and turn system errors into exceptions.
 */
#include "tests/e2e/desktop/desktop_process.hpp"
#include "tests/fixtures/spawn_file_actions.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

using Core::Runtime::MakePipe;
using Core::Runtime::UniqueFd;
using Fixtures::SpawnFileActions;

// Takes the error as a parameter because posix_spawn returns it instead of setting errno.
[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

class SpawnAttributes {
 public:
  // Group 0 makes the child's pid its group id as well, which the kill(-pid_) calls rely on. The
  // signal mask is emptied because it would otherwise be inherited through exec.
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    // Its own group, so that the whole tree can be signalled; default signal handling,
    // whatever the test process has set.
    sigset_t all;
    ::sigfillset(&all);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(&attributes_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                                POSIX_SPAWN_SETSIGMASK));
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  [[nodiscard]] const posix_spawnattr_t* Get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn.
// The closing null marks the end for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// A deadline in the past gives 0, so poll returns at once; a negative number would make it wait
// without limit. The upper bound, 1,000 seconds, keeps the value within int.
int Milliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

}  // namespace

DesktopProcess::DesktopProcess(ProcessOptions options) {
  if (options.Argv.empty()) {
    throw std::invalid_argument("DesktopProcess needs a program");
  }
  SpawnFileActions actions;
  // The child's pipe ends live until the constructor returns and are then closed here. If the
  // parent kept a write end, reading that pipe would never reach its end.
  UniqueFd childInput;
  UniqueFd childOutput;
  UniqueFd childReadiness;
  if (options.PipeInput) {
    auto [readEnd, writeEnd] = MakePipe();
    childInput = std::move(readEnd);
    input_ = std::move(writeEnd);
    actions.Dup2(childInput.Get(), STDIN_FILENO);
  } else {
    actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  }
  UniqueFd childError;
  if (options.PipeError) {
    auto [readEnd, writeEnd] = MakePipe();
    error_ = std::move(readEnd);
    childError = std::move(writeEnd);
    actions.Dup2(childError.Get(), STDERR_FILENO);
  } else {
    const std::string errorPath = options.ErrorFile.empty() ? "/dev/null" : options.ErrorFile.string();
    actions.Open(STDERR_FILENO, errorPath, O_WRONLY | O_CREAT | O_APPEND);
  }
  if (options.PipeOutput) {
    auto [readEnd, writeEnd] = MakePipe();
    output_ = std::move(readEnd);
    childOutput = std::move(writeEnd);
    actions.Dup2(childOutput.Get(), STDOUT_FILENO);
  } else {
    // File actions run in the order they were added, so stderr must be set up before this line
    // copies it. Both streams then share one open file or pipe.
    actions.Dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  if (options.ReadinessPipe) {
    auto [readEnd, writeEnd] = MakePipe();
    readiness_ = std::move(readEnd);
    childReadiness = std::move(writeEnd);
    // The child finds the write end at the fixed descriptor 3.
    actions.Dup2(childReadiness.Get(), 3);
  }

  std::vector<char*> argv = Pointers(options.Argv);
  std::vector<char*> environment = Pointers(options.Environment);
  const SpawnAttributes attributes;
  // posix_spawn does not search PATH, so the first argument has to be a path. The given
  // environment replaces the parent's entirely.
  const int spawned =
      ::posix_spawn(&pid_, argv[0], actions.Get(), attributes.Get(), argv.data(), environment.data());
  if (spawned != 0) {
    pid_ = -1;
    Fail("posix_spawn " + options.Argv[0], spawned);
  }
  pidFd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidFd_) {
    // Saved first, as the calls below may overwrite errno. The destructor does not run when a
    // constructor throws, so the child is killed and reaped here.
    const int error = errno;
    SignalGroup(SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    Reap(status);
    Fail("pidfd_open", error);
  }
}

DesktopProcess::~DesktopProcess() {
  if (!exitCode_ && pid_ > 0) {
    SignalGroup(SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(status);
  }
  // A child that exited may have left descendants in its group.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
  }
}

// A pidfd becomes readable when its process ends, so the waitpid below does not block. A timeout
// returns nullopt, leaves the child running, and the call can be repeated.
std::optional<int> DesktopProcess::WaitForExit(std::chrono::milliseconds wait) {
  if (exitCode_) {
    return exitCode_;
  }
  const Clock::time_point deadline = Clock::now() + wait;
  if (!WaitReadable(pidFd_.Get(), deadline)) {
    return std::nullopt;
  }
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped == pid_) {
    Reap(status);
  }
  return exitCode_;
}

// The negative pid addresses the whole group. Nothing is sent once the exit status has been
// collected.
void DesktopProcess::SignalGroup(int signal) noexcept {
  if (!exitCode_ && pid_ > 0) {
    ::kill(-pid_, signal);
  }
}

// Asks with SIGTERM, allows ten seconds, then kills. An exception from the wait is swallowed so
// that the kill still happens. The final SIGKILL is not waited for; a later WaitForExit or the
// destructor collects the status.
void DesktopProcess::Stop() noexcept {
  SignalGroup(SIGTERM);
  try {
    if (WaitForExit(std::chrono::seconds(10))) {
      return;
    }
  } catch (...) {
  }
  SignalGroup(SIGKILL);
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
void DesktopProcess::Reap(int status) noexcept {
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The deadline is a point in time, so a retry after EINTR does not lengthen the wait. A closed far
// end also counts as ready, and the next read then reports the end.
bool WaitReadable(int fd, Clock::time_point deadline) {
  while (true) {
    pollfd polled{fd, POLLIN, 0};
    const int ready = ::poll(&polled, 1, Milliseconds(deadline));
    if (ready > 0) {
      return true;
    }
    if (ready == 0) {
      return false;
    }
    if (errno != EINTR) {
      Fail("poll", errno);
    }
  }
}

// Returns false if the stream ends before size bytes have arrived, even after some were stored. A
// size of 0 succeeds without touching the descriptor.
bool ReadExactly(int fd, void* buffer, std::size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (!WaitReadable(fd, deadline)) {
      throw std::runtime_error("timed out reading from a child process");
    }
    const ssize_t count = ::read(fd, bytes + done, size - done);
    if (count == 0) {
      return false;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("read", errno);
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// The end comes only when every copy of the write end is closed, including those that the child's
// descendants inherited. On a timeout the text gathered so far is dropped.
std::string ReadToEnd(int fd, Clock::time_point deadline) {
  std::string text;
  std::array<char, 4096> chunk{};
  while (true) {
    if (!WaitReadable(fd, deadline)) {
      throw std::runtime_error("timed out reading from a child process");
    }
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count == 0) {
      return text;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("read", errno);
    }
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

void WriteAll(int fd, const void* bytes, std::size_t size) {
  // A reader that has gone must fail this write, not end the test process with SIGPIPE:
  // the signal is held back for this thread and a pending one is taken before letting go.
  sigset_t pipeSignal;
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const auto* data = static_cast<const char*>(bytes);
  std::size_t done = 0;
  int error = 0;
  // A write may accept only part of the data, so the loop resumes after the bytes already taken.
  while (done < size) {
    const ssize_t count = ::write(fd, data + done, size - done);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (error == EPIPE) {
    // The zero timeout takes a pending signal without waiting for one to arrive.
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Thrown only after the mask is restored, so a failure does not leave SIGPIPE blocked in this
  // thread.
  if (error != 0) {
    Fail("write", error);
  }
}

}  // namespace Zentravo::Kovra::Tests::Desktop
