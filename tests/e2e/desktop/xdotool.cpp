/*
 * Turns each user action into one run of the xdotool program and waits for it to finish. The
 * public methods build an argument list and go through Run, which starts the process on the chosen
 * display, collects its output and throws if it fails or overruns. Window identifiers pass between
 * the methods as the text xdotool printed.
 */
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

std::string Xdotool::Run(const std::vector<std::string>& arguments) const {
  ProcessOptions options;
  options.Argv = {"/usr/bin/xdotool"};
  options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
  options.Environment = {"DISPLAY=" + display_, "PATH=/usr/bin:/bin"};
  options.PipeOutput = true;
  std::string command = "xdotool";
  for (const std::string& argument : arguments) {
    command += " " + argument;
  }
  DesktopProcess process(std::move(options));
  const Clock::time_point deadline = Clock::now() + Guard;
  std::string out;
  try {
    // Output is read to its end before the exit is awaited, since a child blocked on a full pipe
    // would never exit. Both steps share one deadline.
    out = ReadToEnd(process.OutputFd(), deadline);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(command + ": did not finish in time");
  }
  const std::optional<int> exitCode =
      process.WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  // An empty optional differs from 0 as well, so a process still running at the deadline counts as
  // failed.
  if (exitCode != 0) {
    throw std::runtime_error(command + ": failed");
  }
  return out;
}

std::string Xdotool::WaitForWindow(const std::string& title) const {
  // The search can print several matches, one identifier per line; the first is taken.
  const std::string window = FirstLine(Run({"search", "--sync", "--onlyvisible", "--name", ExactTitlePattern(title)}));
  if (window.empty()) {
    throw std::runtime_error("no window titled " + title);
  }
  return window;
}

void Xdotool::Focus(const std::string& window) const { static_cast<void>(Run({"windowfocus", "--sync", window})); }

void Xdotool::Type(const std::string& text) const { static_cast<void>(Run({"type", "--delay", "20", text})); }

void Xdotool::Key(const std::string& keys) const { static_cast<void>(Run({"key", keys})); }

pid_t Xdotool::WindowPid(const std::string& window) const {
  return static_cast<pid_t>(std::stol(FirstLine(Run({"getwindowpid", window}))));
}

std::string Xdotool::FocusWindow(const std::string& title) const {
  std::string window = WaitForWindow(title);
  Focus(window);
  return window;
}

}  // namespace Zentravo::Kovra::Tests::Desktop
