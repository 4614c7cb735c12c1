#include "app/platform/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/pidfd.hpp"
#include "core/runtime/unique_fd.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Platform::Unix {

namespace {

using Core::Runtime::UniqueFd;
using Core::Runtime::UniqueHandle;

struct Process {
  UniqueFd Pidfd;
  pid_t Pid;
};

// True while the process still holds its pid (running, stopped, or ended but not reaped), so
// that what /proc shows under that pid is about this process.
bool HoldsItsPid(int pidfd) noexcept { return SendSignal(pidfd, 0); }

// The whole of a small file under /proc; empty when it cannot be read, as when its process
// has gone.
std::string ReadProcFile(const std::string& path) {
  std::string content;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return content;
  }
  std::array<char, 512> chunk{};
  for (;;) {
    const ssize_t count = ::read(fd.Get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return {};
    }
    if (count == 0) {
      return content;
    }
    content.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

void AppendPids(std::string_view list, std::vector<pid_t>& pids) {
  const char* position = list.data();
  const char* const end = list.data() + list.size();
  while (position < end) {
    pid_t pid = 0;
    const auto [next, error] = std::from_chars(position, end, pid);
    if (error == std::errc() && pid > 0) {
      pids.push_back(pid);
    }
    position = next == position ? position + 1 : next;
  }
}

// The pids that the threads of `pid` list as their children. A child belongs to the thread
// that started it, so the main thread's list alone misses some.
std::vector<pid_t> ListedChildren(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const UniqueHandle<DIR, ::closedir> directory(::opendir(tasks.c_str()));
  if (!directory) {
    return children;
  }
  while (const dirent* entry = ::readdir(directory.get())) {
    if (entry->d_name[0] != '.') {
      AppendPids(ReadProcFile(tasks + '/' + entry->d_name + "/children"), children);
    }
  }
  return children;
}

// The parent's pid from /proc/PID/stat, 0 when unknown. The fields that follow the command
// name are read from its closing parenthesis on: the name itself may hold spaces and
// parentheses. They begin with " S 1234", the state and then the parent.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t nameEnd = stat.rfind(')');
  constexpr std::size_t StateField = 3;
  if (nameEnd == std::string::npos || stat.size() < nameEnd + 1 + StateField) {
    return 0;
  }
  const char* const begin = stat.data() + nameEnd + 1 + StateField;
  pid_t parent = 0;
  std::from_chars(begin, stat.data() + stat.size(), parent);
  return parent;
}

// Adds the children of `parent` to `pending`, each with a pidfd of its own. A pid read from
// /proc may have passed to an unrelated process by the time a pidfd is opened for it, so a
// pidfd is kept only when the process it refers to is seen as a child of `parent`: still
// holding its pid after /proc named `parent` as its parent, with `parent` still holding its
// own. The only failure possible here is a lack of memory; the children not collected by
// then are not reached.
void CollectChildren(int parentPidfd, pid_t parent, std::vector<Process>& pending) noexcept {
  const std::size_t first = pending.size();
  try {
    for (const pid_t child : ListedChildren(parent)) {
      UniqueFd pidfd(OpenPidfd(child));
      if (pidfd && ParentOf(child) == parent && HoldsItsPid(pidfd.Get())) {
        pending.push_back({std::move(pidfd), child});
      }
    }
  } catch (...) {
  }
  if (!HoldsItsPid(parentPidfd)) {
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

void StopCollectKill(int pidfd, pid_t pid, std::vector<Process>& pending) noexcept {
  SendSignal(pidfd, SIGSTOP);
  const std::size_t first = pending.size();
  CollectChildren(pidfd, pid, pending);
  SendSignal(pidfd, SIGKILL);
  // Taken from the back: the first child comes first.
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
}

}  // namespace

void KillProcessTree(int pidfd, pid_t pid) noexcept {
  std::vector<Process> pending;
  StopCollectKill(pidfd, pid, pending);
  while (!pending.empty()) {
    const Process next = std::move(pending.back());
    pending.pop_back();
    StopCollectKill(next.Pidfd.Get(), next.Pid, pending);
  }
}

}  // namespace Zentravo::Kovra::Platform::Unix
