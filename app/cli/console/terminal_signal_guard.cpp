#include "app/cli/console/terminal_signal_guard.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace Zentravo::Kovra::Cli {

namespace {

// The innermost guard alive. A signal handler can reach nothing but globals, so this is the
// one the handler needs: set and cleared by the guards only, for as long as a terminal is in
// a mode of ours, and read by the handler only.
std::atomic<const TerminalSignalGuard*> innermost{nullptr};
static_assert(std::atomic<const TerminalSignalGuard*>::is_always_lock_free,
              "the handler may only touch a lock-free atomic");

}  // namespace

TerminalSignalGuard::TerminalSignalGuard(int fd, const termios& mode) : fd_(fd), mode_(mode), outer_(innermost.load()) {
  innermost.store(this);

  struct sigaction handler {};
  handler.sa_handler = &TerminalSignalGuard::RestoreTerminalsAndEnd;
  // Back to the default action on the way in, so that raising the signal again ends the
  // process; the others wait until the terminal has been given back.
  handler.sa_flags = SA_RESETHAND;
  sigemptyset(&handler.sa_mask);
  for (const int signal : TerminationSignals) {
    sigaddset(&handler.sa_mask, signal);
  }
  for (std::size_t index = 0; index < TerminationSignals.size(); ++index) {
    struct sigaction found {};
    if (::sigaction(TerminationSignals[index], nullptr, &found) != 0) {
      continue;
    }
    if ((found.sa_flags & SA_SIGINFO) != 0 || found.sa_handler != SIG_DFL) {
      continue;  // ignored, or handled by someone else (an outer guard included)
    }
    if (::sigaction(TerminationSignals[index], &handler, nullptr) == 0) {
      replaced_[index] = found;
    }
  }
}

TerminalSignalGuard::~TerminalSignalGuard() {
  for (std::size_t index = TerminationSignals.size(); index-- > 0;) {
    if (replaced_[index]) {
      static_cast<void>(::sigaction(TerminationSignals[index], &*replaced_[index], nullptr));
    }
  }
  innermost.store(outer_);
}

// Async-signal-safe only: the atomic, tcsetattr, raise.
void TerminalSignalGuard::RestoreTerminalsAndEnd(int signal) noexcept {
  const int savedErrno = errno;
  for (const TerminalSignalGuard* guard = innermost.load(); guard != nullptr; guard = guard->outer_) {
    // A terminal that has been closed (the hang-up) cannot be set and needs nothing.
    while (::tcsetattr(guard->fd_, TCSANOW, &guard->mode_) != 0 && errno == EINTR) {
    }
  }
  // The default action is back; the signal raised again stays blocked until this handler
  // returns, and then ends the process as the first one would have.
  static_cast<void>(::raise(signal));
  errno = savedErrno;
}

}  // namespace Zentravo::Kovra::Cli
