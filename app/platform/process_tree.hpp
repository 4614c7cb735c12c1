#pragma once

#include <sys/types.h>

namespace Zentravo::Kovra::Platform::Unix {

// Kills a process and all of its descendants, wherever they have moved (another process
// group, another session): the process is stopped so that it starts no further children, its
// children are collected, it is killed with SIGKILL, and then each collected child is treated
// the same way, depth first. Children are found through /proc, in the lists of every thread.
//
// `pidfd` refers to `pid`, which the caller keeps from being reaped meanwhile (its own child,
// not yet waited for). Processes that have ended or end during the walk are passed over; there
// is nothing to report and nobody to report it to. A process whose parent had already ended
// belongs to another parent by then (the init process) and is no longer reached.
void KillProcessTree(int pidfd, pid_t pid) noexcept;

}  // namespace Zentravo::Kovra::Platform::Unix
