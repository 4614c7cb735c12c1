#include "tests/e2e/desktop/xvfb_display.hpp"

#include <stdexcept>
#include <string>

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

ProcessOptions ServerOptions() {
  ProcessOptions options;
  // -displayfd makes Xvfb choose a free display and write its number, then a line feed,
  // on descriptor 3 once it accepts connections: no guessing, no waiting on a timer.
  // -noreset: otherwise the server resets whenever its last client leaves, as it does
  // between two dialogs (one zenity has ended, xdotool and the next zenity are about to
  // connect), and refuses the clients that come during the reset: they "can't open display".
  const std::string screen = std::to_string(XvfbDisplay::Width) + "x" + std::to_string(XvfbDisplay::Height) + "x24";
  options.Argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  options.Environment = {"PATH=/usr/bin:/bin"};
  options.ReadinessPipe = true;
  return options;
}

}  // namespace

XvfbDisplay::XvfbDisplay() : server_(ServerOptions()) {
  const Clock::time_point deadline = Clock::now() + Guard;
  std::string number;
  char next = 0;
  while (ReadExactly(server_.ReadinessFd(), &next, 1, deadline) && next != '\n') {
    number.push_back(next);
  }
  if (next != '\n' || number.empty()) {
    throw std::runtime_error("Xvfb ended without announcing a display");
  }
  name_ = ":" + number;
}

}  // namespace Zentravo::Kovra::Tests::Desktop
