#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace Zentravo::Kovra::Platform::Unix {

// A pidfd refers to one process for good: unlike its pid, it never passes to another process.
// Both calls go through the system call itself: the C library's wrappers are missing from some
// releases, and glibc 2.36 declares them without C linkage for C++.

// A close-on-exec pidfd of the process that holds `pid` now, or -1 with errno set.
[[nodiscard]] inline int OpenPidfd(pid_t pid) noexcept { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Sends `signal` (0 only asks whether it could be sent). False when the process has been
// reaped, or may not be signalled.
inline bool SendSignal(int pidfd, int signal) noexcept {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

}  // namespace Zentravo::Kovra::Platform::Unix
