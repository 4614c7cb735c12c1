#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <optional>

namespace Zentravo::Kovra::Cli {

// For as long as it lives, a signal that would end the process by its default action while a
// terminal is in a mode of ours (SIGTERM, SIGHUP, SIGINT, SIGQUIT: a kill, a closed
// terminal) first gives the terminal back the mode given here, then ends the process as
// that signal does. A signal that is ignored or has a handler of its own is left alone:
// whoever set that up decides what it does. The dispositions found are put back when the
// guard goes.
//
// Guards nest, innermost last, and go in the reverse order, as scopes do.
class TerminalSignalGuard {
 public:
  // Borrows `fd`, which the caller keeps open for as long as the guard lives.
  TerminalSignalGuard(int fd, const termios& mode);
  TerminalSignalGuard(const TerminalSignalGuard&) = delete;
  TerminalSignalGuard& operator=(const TerminalSignalGuard&) = delete;
  ~TerminalSignalGuard();

 private:
  static constexpr std::array<int, 4> TerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

  static void RestoreTerminalsAndEnd(int signal) noexcept;

  const int fd_;
  const termios mode_;
  // The guard armed before this one, whose terminal is given back after this one's.
  const TerminalSignalGuard* const outer_;
  // What each signal did before; nothing where it was left alone.
  std::array<std::optional<struct sigaction>, TerminationSignals.size()> replaced_{};
};

}  // namespace Zentravo::Kovra::Cli
