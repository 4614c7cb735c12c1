#pragma once

#include <string>
#include <vector>

namespace Zentravo::Kovra {

// The process entry: the first argument alone decides whether the program is the
// command-line tool or a browser's native-messaging host.
class Program {
 public:
  enum class Mode { CommandLine, BrowserHost };

  Program() = delete;

  // `args` are the process arguments without the program's own name. Yields the exit
  // status; an error that escapes the chosen mode is not caught.
  [[nodiscard]] static int Main(const std::vector<std::string>& args);

  // The command line when the first argument is exactly one of its command words; the
  // browser host otherwise, including when there are no arguments.
  [[nodiscard]] static Mode ChooseMode(const std::vector<std::string>& args);
};

}  // namespace Zentravo::Kovra
