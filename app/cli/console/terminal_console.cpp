#include "app/cli/console/terminal_console.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "app/cli/console/terminal_key_reader.hpp"
#include "app/cli/console/terminal_signal_guard.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

[[noreturn]] void ThrowConsoleError(std::string_view what, int error) {
  throw Core::Runtime::IOException(std::string(what) + ": " + std::strerror(error));
}

termios ReadMode(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    ThrowConsoleError("Cannot read the terminal mode", errno);
  }
  return mode;
}

// Puts the terminal into non-canonical mode without echo for as long as it lives, and back
// into the mode it found on every way out. The keys that raise signals (Ctrl+C, Ctrl+\,
// Ctrl+Z) arrive as characters meanwhile, so that the terminal is given back before their
// signal acts: a Ctrl+C must not leave the user's shell without echo. The same goes for a
// signal from outside (a kill, a closed terminal), which the signal guard sees to; it is
// armed before the mode changes and disarmed after the mode is back.
class TerminalModeScope {
 public:
  explicit TerminalModeScope(int fd) : fd_(fd), saved_(ReadMode(fd)), restoreOnSignal_(fd, saved_) { Enter(); }
  TerminalModeScope(const TerminalModeScope&) = delete;
  TerminalModeScope& operator=(const TerminalModeScope&) = delete;
  ~TerminalModeScope() { Leave(); }

  void Enter() {
    termios hidden = saved_;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    hidden.c_cc[VMIN] = 1;
    hidden.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &hidden) != 0) {
      ThrowConsoleError("Cannot change the terminal mode", errno);
    }
  }

  void Leave() noexcept {
    while (::tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
  }

  // The signal the terminal would have raised for this key in the mode it was found in; 0
  // for any other key.
  [[nodiscard]] int SignalFor(const ConsoleKey& key) const noexcept {
    if (key.Key != ConsoleKey::Kind::Character || (saved_.c_lflag & ISIG) == 0) {
      return 0;
    }
    for (const auto& [slot, raised] :
         {std::pair{VINTR, SIGINT}, std::pair{VQUIT, SIGQUIT}, std::pair{VSUSP, SIGTSTP}}) {
      const cc_t character = saved_.c_cc[slot];
      if (character != _POSIX_VDISABLE && key.Character == static_cast<char32_t>(character)) {
        return raised;
      }
    }
    return 0;
  }

 private:
  int fd_;
  termios saved_;
  TerminalSignalGuard restoreOnSignal_;
};

class TerminalHiddenKeyInput final : public IHiddenKeyInput {
 public:
  explicit TerminalHiddenKeyInput(int fd) : mode_(fd), reader_(fd) {}

  [[nodiscard]] ConsoleKey ReadKey() override {
    for (;;) {
      const ConsoleKey key = reader_.ReadKey();
      const int raised = mode_.SignalFor(key);
      if (raised == 0) {
        return key;
      }
      // The key is spent on its signal. When the process lives on (the signal is handled,
      // or a stopped process is resumed), the input goes on where it was.
      mode_.Leave();
      static_cast<void>(::raise(raised));
      mode_.Enter();
    }
  }

 private:
  TerminalModeScope mode_;
  TerminalKeyReader reader_;
};

}  // namespace

TerminalConsole::TerminalConsole() : inputFd_(STDIN_FILENO), standardError_(std::in_place, STDERR_FILENO) {
  error_ = &*standardError_;
}

TerminalConsole::TerminalConsole(int inputFd, TextWriter& error) noexcept : inputFd_(inputFd), error_(&error) {}

bool TerminalConsole::IsInputRedirected() const { return ::isatty(inputFd_) != 1; }

std::optional<std::string> TerminalConsole::ReadLine() {
  std::string line;
  bool readAny = false;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(inputFd_, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowConsoleError("Cannot read from the console", errno);
    }
    if (got == 0) {
      break;
    }
    readAny = true;
    if (byte == '\n') {
      break;
    }
    line.push_back(byte);
  }
  if (!readAny) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::unique_ptr<IHiddenKeyInput> TerminalConsole::BeginHiddenInput() {
  return std::make_unique<TerminalHiddenKeyInput>(inputFd_);
}

}  // namespace Zentravo::Kovra::Cli
