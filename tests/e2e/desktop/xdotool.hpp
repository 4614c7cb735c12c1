#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

// Drives windows of one X display the way a user would, through the XTEST extension. Under
// Xvfb there is no window manager: a window gets the keyboard only when it is focused
// explicitly, and GTK ignores synthetic events sent to a window, so keys go to the focus.
// Every call is bounded by the guard and throws std::runtime_error when it fails.
class Xdotool {
 public:
  explicit Xdotool(std::string display) : display_(std::move(display)) {}

  // The first visible window whose title is exactly `title`, waiting for it to appear.
  [[nodiscard]] std::string WaitForWindow(const std::string& title) const;
  // Gives `window` the keyboard and returns once it has it.
  void Focus(const std::string& window) const;
  // Types `text` into the focused window.
  void Type(const std::string& text) const;
  // Presses one key or chord into the focused window: "Return", "Tab", "ctrl+l".
  void Key(const std::string& keys) const;
  // Puts the pointer at `x`, `y` of the screen.
  void MovePointer(int x, int y) const;
  // The process that owns `window`, as the window says (_NET_WM_PID).
  [[nodiscard]] pid_t WindowPid(const std::string& window) const;

  // Waits for the window titled `title`, then focuses it.
  std::string FocusWindow(const std::string& title) const;

 private:
  // What one run of xdotool left: no exit code when it was still running at the deadline.
  struct Outcome {
    std::optional<int> ExitCode;
    std::string Out;
    std::string Error;
  };

  [[nodiscard]] Outcome Attempt(const std::vector<std::string>& arguments, Clock::time_point deadline) const;
  // Its standard output; std::runtime_error, with what xdotool said, when it fails.
  [[nodiscard]] std::string Run(const std::vector<std::string>& arguments) const;
  [[nodiscard]] static std::string Describe(const std::vector<std::string>& arguments, const Outcome& outcome);

  std::string display_;
};

}  // namespace Zentravo::Kovra::Tests::Desktop
