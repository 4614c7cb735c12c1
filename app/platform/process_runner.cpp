#include "app/platform/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/platform/pidfd.hpp"
#include "app/platform/process_tree.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Platform::Unix {

namespace {

using Core::Runtime::ArgumentException;
using Core::Runtime::IOException;
using Core::Runtime::MakePipe;
using Core::Runtime::OperationCanceledException;
using Core::Runtime::Pipe;
using Core::Runtime::UniqueFd;

std::string SystemMessage(int error) { return std::system_category().message(error); }

// The output of a dialog can be a password: it is kept where a growing buffer leaves no
// copy of it behind in freed memory, in the storage the result then takes over.
using OutputBuffer = ProcessResult::Text;

class SpawnFileActions {
 public:
  SpawnFileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
      throw IOException("Cannot prepare a child process: " + SystemMessage(error));
    }
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }

  void Dup2(int fd, int target) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, fd, target); error != 0) {
      throw IOException("Cannot prepare a child process: " + SystemMessage(error));
    }
  }
  [[nodiscard]] const posix_spawn_file_actions_t* Get() const noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// The child leads a new process group (its group id is its pid), so that one kill reaches
// every descendant that stays in the group, even one whose parent has ended before. It also
// starts with default signal handling and nothing blocked: the browser host ignores SIGPIPE,
// and a dialog must not inherit that, nor the signal mask of whatever thread runs it.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    Check(::posix_spawnattr_init(&attributes_));
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    try {
      Check(::posix_spawnattr_setpgroup(&attributes_, 0));
      Check(::posix_spawnattr_setsigmask(&attributes_, &none));
      Check(::posix_spawnattr_setsigdefault(&attributes_, &all));
      Check(::posix_spawnattr_setflags(&attributes_,
                                       POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    } catch (...) {
      ::posix_spawnattr_destroy(&attributes_);
      throw;
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }

  [[nodiscard]] const posix_spawnattr_t* Get() const noexcept { return &attributes_; }

 private:
  static void Check(int error) {
    if (error != 0) {
      throw IOException("Cannot prepare a child process: " + SystemMessage(error));
    }
  }

  posix_spawnattr_t attributes_{};
};

// Kills the child's process group. The group always holds at least its leader, our own
// child, which is not reaped while this can run (see RunAsync), and which this process may
// always signal; so the only failure left is ESRCH, nothing left to kill, which is no error.
// A stop callback has nobody to report a failure to in any case: throwing from it would
// end the program.
void KillProcessGroup(pid_t group) noexcept { static_cast<void>(::kill(-group, SIGKILL)); }

// Owns a started child until it is reaped. Reaping is what frees the child's pid, which is
// also its process group id, for reuse by the system.
class ChildHandle {
 public:
  ChildHandle() noexcept = default;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  // A run that fails before the child's exit has been seen kills the child's tree before
  // reaping it: nobody is left to read its answer, and waiting for a dialog nobody will
  // answer would hang the failed run.
  ~ChildHandle() {
    if (pid_ > 0) {
      if (!exited_) {
        KillTree();
      }
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) != 0 && errno == EINTR) {
      }
    }
  }

  // Takes the started child and opens its pidfd; throws when there is none, the child then
  // being killed and reaped by the destructor.
  void Attach(pid_t pid) {
    pid_ = pid;
    pidfd_ = UniqueFd(OpenPidfd(pid));
    if (!pidfd_) {
      throw IOException("Cannot watch a child process: " + SystemMessage(errno));
    }
  }
  [[nodiscard]] int Pidfd() const noexcept { return pidfd_.Get(); }
  void MarkExited() noexcept { exited_ = true; }

  // Kills the child and all of its descendants; only until the child is reaped. The walk
  // comes first: the group kill would end the parents of the descendants that left the group,
  // and the system would hand those to another parent before the walk found them. The group
  // kill then reaches the members that the walk cannot, those whose parent ended before.
  void KillTree() const noexcept {
    if (pidfd_) {
      KillProcessTree(pidfd_.Get(), pid_);
    }
    KillProcessGroup(pid_);
  }

  // Reaps the child and yields its exit code; a child killed by a signal reports
  // 128 + the signal number, as a shell would.
  [[nodiscard]] std::int32_t Reap() {
    siginfo_t info{};
    int status = 0;
    while ((status = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED)) != 0 && errno == EINTR) {
    }
    const int error = errno;
    pid_ = -1;
    pidfd_.Reset();
    if (status != 0) {
      throw IOException("Cannot read the exit status of a child process: " + SystemMessage(error));
    }
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  bool exited_ = false;
};

struct CollectedOutput {
  OutputBuffer standardOutput;
  OutputBuffer standardError;
};

// Reads one chunk straight into the buffer; false at end of output.
bool ReadChunk(int fd, OutputBuffer& buffer, std::string_view streamName) {
  constexpr std::size_t ChunkSize = 64 * 1024;
  const std::size_t used = buffer.size();
  buffer.resize(used + ChunkSize);
  ssize_t count = 0;
  while ((count = ::read(fd, buffer.data() + used, ChunkSize)) < 0 && errno == EINTR) {
  }
  const int error = errno;
  // What is cut off was never written: zeros only.
  buffer.resize(used + (count > 0 ? static_cast<std::size_t>(count) : 0));
  if (count < 0) {
    throw IOException("Cannot read the " + std::string(streamName) + " of a child process: " + SystemMessage(error));
  }
  return count > 0;
}

class RunningChild {
 public:
  // Starts the child with its standard input already at its end.
  RunningChild(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.find('\0') != std::string::npos) {
      throw ArgumentException("A program path cannot hold a NUL character.", "path");
    }
    // posix_spawn takes char* const[] for historical reasons; it writes through none of them.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) {
      if (argument.find('\0') != std::string::npos) {
        throw ArgumentException("An argument of a program cannot hold a NUL character.", "arguments");
      }
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    Pipe input = MakePipe();
    Pipe output = MakePipe();
    Pipe error = MakePipe();
    SpawnFileActions actions;
    actions.Dup2(input.ReadEnd.Get(), STDIN_FILENO);
    actions.Dup2(output.WriteEnd.Get(), STDOUT_FILENO);
    actions.Dup2(error.WriteEnd.Get(), STDERR_FILENO);
    const SpawnAttributes attributes;

    pid_t pid = -1;
    if (const int failure = ::posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
        failure != 0) {
      throw IOException("Cannot start '" + path + "': " + SystemMessage(failure));
    }
    process_.Attach(pid);
    // Closing our end of the input puts the child's standard input at its end. Our copies of
    // the child's ends go too: a write end kept here would hold the output open forever.
    input.WriteEnd.Reset();
    input.ReadEnd.Reset();
    output.WriteEnd.Reset();
    error.WriteEnd.Reset();
    standardOutput_ = std::move(output.ReadEnd);
    standardError_ = std::move(error.ReadEnd);
  }

  void KillTree() const noexcept { process_.KillTree(); }

  // Drains both outputs from the start, so that a child that fills one pipe while we would
  // be waiting on the other cannot block, and watches for the child's exit at the same
  // time. Only the child's exit consults the token; nothing here waits on it.
  [[nodiscard]] CollectedOutput Collect(const std::stop_token& stopToken) {
    CollectedOutput collected;
    std::array<pollfd, 3> watched{{
        {standardOutput_.Get(), POLLIN, 0},
        {standardError_.Get(), POLLIN, 0},
        {process_.Pidfd(), POLLIN, 0},
    }};
    std::array<OutputBuffer*, 2> buffers{&collected.standardOutput, &collected.standardError};
    constexpr std::array<std::string_view, 2> streamNames{"standard output", "standard error"};

    // poll skips entries whose fd is negative: that is how an ended stream leaves the loop.
    const auto pending = [&watched] {
      return watched[0].fd >= 0 || watched[1].fd >= 0 || watched[2].fd >= 0;
    };
    while (pending()) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw IOException("Cannot wait for a child process: " + SystemMessage(errno));
      }
      for (std::size_t stream = 0; stream < buffers.size(); ++stream) {
        if (watched[stream].fd >= 0 && watched[stream].revents != 0 &&
            !ReadChunk(watched[stream].fd, *buffers[stream], streamNames[stream])) {
          watched[stream].fd = -1;
        }
      }
      if (watched[2].fd >= 0 && watched[2].revents != 0) {
        watched[2].fd = -1;
        process_.MarkExited();
        // The child has exited, by itself or through the kill. A token that has fired by
        // now decides the run, whatever output is still on its way.
        if (stopToken.stop_requested()) {
          throw OperationCanceledException("The operation was canceled.");
        }
      }
    }
    return collected;
  }

  [[nodiscard]] std::int32_t Reap() { return process_.Reap(); }

 private:
  // Declared first, so closed last, after the child has been reaped.
  UniqueFd standardOutput_;
  UniqueFd standardError_;
  ChildHandle process_;
};

// The child's bytes as text: a byte-order mark at the very start is not part of it, and
// each maximal ill-formed subpart becomes one U+FFFD. Well-formed bytes, the usual case, stay
// in the storage they were read into; only a text that changes is built anew, in one pass.
OutputBuffer DecodeText(OutputBuffer buffer) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  std::string_view bytes(buffer.data(), buffer.size());
  const std::size_t start = bytes.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
  bytes.remove_prefix(start);
  OutputBuffer text;
  bool unchanged = false;
  Core::Runtime::Text::ForEachReplacedPiece(
      bytes, Core::Runtime::Text::Replacement::PerSubpart, [&bytes, &text, &unchanged](std::string_view piece) {
        // Valid bytes come as one piece, the bytes themselves.
        if (piece.data() == bytes.data() && piece.size() == bytes.size()) {
          unchanged = true;
          return;
        }
        if (text.capacity() == 0) {
          text.reserve(bytes.size());
        }
        text.insert(text.end(), piece.begin(), piece.end());
      });
  if (!unchanged) {
    return text;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
  return buffer;
}

}  // namespace

ProcessResult ProcessRunner::RunAsync(const std::string& path, const std::vector<std::string>& arguments,
                                      std::stop_token stopToken) {
  // The kill callback is registered before the child is started, so that a cancellation that
  // comes while it starts still reaches it: the browser host ends the process at once after
  // cancelling, and a dialog started just then must not outlive it. A kill that comes during
  // the start waits for it under the lock, then finds the child.
  struct StartedChild {
    std::mutex Mutex;
    const RunningChild* Child = nullptr;
  } started;
  std::optional<RunningChild> child;
  // The callback lives in this inner scope and is removed when it ends, on every way out; its
  // removal waits for a kill that is running on another thread. Only after that may the child
  // be reaped (by Reap below, or by the child's destructor): while it is not reaped its pid,
  // which is also the group id the callback kills, cannot pass to an unrelated process.
  CollectedOutput output = [&] {
    // Runs inside this constructor when the token has already fired, before anything started.
    const std::stop_callback killOnCancel(stopToken, [&started]() noexcept {
      const std::lock_guard lock(started.Mutex);
      if (started.Child != nullptr) {
        started.Child->KillTree();
      }
    });
    {
      const std::lock_guard lock(started.Mutex);
      child.emplace(path, arguments);
      started.Child = &*child;
      if (stopToken.stop_requested()) {
        child->KillTree();
      }
    }
    return child->Collect(stopToken);
  }();
  const std::int32_t exitCode = child->Reap();
  return ProcessResult(exitCode, DecodeText(std::move(output.standardOutput)),
                       DecodeText(std::move(output.standardError)));
}

}  // namespace Zentravo::Kovra::Platform::Unix
