#include "tests/e2e/desktop/xdotool.hpp"

#include <stdexcept>
#include <string_view>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

// xdotool matches titles as extended regular expressions.
std::string ExactTitlePattern(const std::string& title) {
  // The anchors make the match cover the whole title, and escaping keeps its punctuation literal:
  // "a.p12" becomes "^a\.p12$".
  std::string pattern = "^";
  for (const char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  pattern.push_back('$');
  return pattern;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

Xdotool::Outcome Xdotool::Attempt(const std::vector<std::string>& arguments, Clock::time_point deadline) const {
  ProcessOptions options;
  options.Argv = {"/usr/bin/xdotool"};
  options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
  options.Environment = {"DISPLAY=" + display_, "PATH=/usr/bin:/bin"};
  options.PipeOutput = true;
  options.PipeError = true;
  DesktopProcess process(std::move(options));
  Outcome outcome;
  try {
    // One after the other: xdotool writes a line or two, far less than a pipe holds.
    outcome.Out = ReadToEnd(process.OutputFd(), deadline);
    outcome.Error = ReadToEnd(process.ErrorFd(), deadline);
  } catch (const std::runtime_error&) {
    return outcome;  // no exit code: the deadline passed
  }
  outcome.ExitCode =
      process.WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  return outcome;
}

std::string Xdotool::Run(const std::vector<std::string>& arguments) const {
  const Outcome outcome = Attempt(arguments, Clock::now() + Guard);
  if (outcome.ExitCode != 0) {
    throw std::runtime_error(Describe(arguments, outcome));
  }
  return outcome.Out;
}

std::string Xdotool::Describe(const std::vector<std::string>& arguments, const Outcome& outcome) {
  std::string text = "xdotool";
  for (const std::string& argument : arguments) {
    text += " " + argument;
  }
  if (!outcome.ExitCode) {
    return text + ": did not finish in " + std::to_string(Guard.count()) + " s";
  }
  text += ": failed with exit code " + std::to_string(*outcome.ExitCode);
  if (!outcome.Error.empty()) {
    text += ", saying: " + outcome.Error;
  }
  return text;
}

std::string Xdotool::WaitForWindow(const std::string& title) const {
  // With --sync, xdotool looks again every half second until a window matches, with no end
  // of its own. But it asks the server about every window it walks past, and one that is
  // destroyed meanwhile (the dialog before, closing; a dialog's short-lived windows) makes
  // that request fail with BadWindow, which ends xdotool. Only that failure means "look
  // again"; anything else is an answer, and the one deadline of the whole wait is there
  // only in case the window never comes.
  const std::vector<std::string> search = {"search", "--sync", "--onlyvisible", "--name", ExactTitlePattern(title)};
  const Clock::time_point deadline = Clock::now() + Guard;
  for (;;) {
    const Outcome outcome = Attempt(search, deadline);
    if (outcome.ExitCode == 0) {
      std::string window = FirstLine(outcome.Out);
      if (window.empty()) {
        throw std::runtime_error(Describe(search, outcome) + ": found no window titled " + title);
      }
      return window;
    }
    if (!outcome.ExitCode) {
      throw std::runtime_error("no window titled \"" + title + "\" appeared in " + std::to_string(Guard.count()) +
                               " s");
    }
    if (outcome.Error.find("BadWindow") == std::string::npos) {
      throw std::runtime_error(Describe(search, outcome));
    }
  }
}

void Xdotool::Focus(const std::string& window) const { static_cast<void>(Run({"windowfocus", "--sync", window})); }

void Xdotool::Type(const std::string& text) const { static_cast<void>(Run({"type", "--delay", "20", text})); }

void Xdotool::Key(const std::string& keys) const { static_cast<void>(Run({"key", keys})); }

void Xdotool::MovePointer(int x, int y) const {
  static_cast<void>(Run({"mousemove", std::to_string(x), std::to_string(y)}));
}

pid_t Xdotool::WindowPid(const std::string& window) const {
  return static_cast<pid_t>(std::stol(FirstLine(Run({"getwindowpid", window}))));
}

std::string Xdotool::FocusWindow(const std::string& title) const {
  std::string window = WaitForWindow(title);
  Focus(window);
  return window;
}

}  // namespace Zentravo::Kovra::Tests::Desktop
