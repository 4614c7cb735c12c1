#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

using Clock = std::chrono::steady_clock;

// The longest any single wait of these tests may take: a dialog that never appears or a
// browser that never reports fails the test instead of hanging it.
inline constexpr std::chrono::seconds Guard{60};

struct ProcessOptions {
  // Argv[0] is the program's path, started as it stands (no PATH search, no shell).
  std::vector<std::string> Argv;
  // The child's whole environment, "NAME=value" each.
  std::vector<std::string> Environment;
  // A pipe on the child's standard input or output, kept by the parent; otherwise the
  // child's standard input is /dev/null and its standard output goes where its error does.
  bool PipeInput = false;
  bool PipeOutput = false;
  // Where standard error goes (appended to); /dev/null when empty. PipeError puts a pipe
  // kept by the parent there instead.
  std::filesystem::path ErrorFile;
  bool PipeError = false;
  // A pipe whose writing end the child gets as descriptor 3, for programs that announce
  // readiness on a descriptor they are told (Xvfb's -displayfd 3).
  bool ReadinessPipe = false;
};

// A child process in a process group of its own. Whatever is still running of that group
// when the object goes is killed, and the child is reaped, so no test leaves processes
// behind however it ends.
class DesktopProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit DesktopProcess(ProcessOptions options);
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;
  ~DesktopProcess();

  [[nodiscard]] pid_t Pid() const noexcept { return pid_; }
  // The parent's ends of the pipes asked for (-1 otherwise, or once closed).
  [[nodiscard]] int InputFd() const noexcept { return input_.Get(); }
  [[nodiscard]] int OutputFd() const noexcept { return output_.Get(); }
  [[nodiscard]] int ErrorFd() const noexcept { return error_.Get(); }
  [[nodiscard]] int ReadinessFd() const noexcept { return readiness_.Get(); }

  // Closing the child's standard input is how its peer says the connection ended.
  void CloseInput() noexcept { input_.Reset(); }

  // The exit code (128 + the signal number for a signal), or nothing when the child is
  // still running after `wait`.
  [[nodiscard]] std::optional<int> WaitForExit(std::chrono::milliseconds wait);

  // Sends `signal` to the whole process group while the child has not been reaped.
  void SignalGroup(int signal) noexcept;

  // SIGTERM to the group and a bounded wait for the child, then SIGKILL: lets programs
  // that leave files behind when killed (Xvfb's lock and socket) clean up.
  void Stop() noexcept;

 private:
  void Reap(int status) noexcept;

  pid_t pid_ = -1;
  Core::Runtime::UniqueFd pidFd_;
  Core::Runtime::UniqueFd input_;
  Core::Runtime::UniqueFd output_;
  Core::Runtime::UniqueFd error_;
  Core::Runtime::UniqueFd readiness_;
  std::optional<int> exitCode_;
};

// Waits until `fd` can be read (or has reached its end) before `deadline`; false when the
// deadline passes first.
[[nodiscard]] bool WaitReadable(int fd, Clock::time_point deadline);

// Fills `buffer` from `fd`. False when the input ends first (the bytes read so far are
// lost); std::runtime_error when `deadline` passes first.
[[nodiscard]] bool ReadExactly(int fd, void* buffer, std::size_t size, Clock::time_point deadline);

// Everything `fd` yields until its end; std::runtime_error when `deadline` passes first.
[[nodiscard]] std::string ReadToEnd(int fd, Clock::time_point deadline);

// Writes all of `bytes`; std::runtime_error when the reader has gone.
void WriteAll(int fd, const void* bytes, std::size_t size);

}  // namespace Zentravo::Kovra::Tests::Desktop
