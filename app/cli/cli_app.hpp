#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/build_info.hpp"
#include "app/cli/console/text_writer.hpp"
#include "app/cli/io.hpp"

namespace Zentravo::Kovra::Cli {

// The command-line tool: picks the command named by the first argument, runs it with the
// rest, and turns every failure into error lines on standard error and an exit code
// (0 success, 1 failure, 2 wrong command line).
class CliApp {
 public:
  using CommandWords = std::set<std::string, std::less<>>;

  CliApp() = delete;

  // The ten words that make the program a command-line tool, compared exactly.
  [[nodiscard]] static const CommandWords& KnownCommands();

  // `args` starts with the command word. Blocks until the command has finished.
  [[nodiscard]] static int RunAsync(const std::vector<std::string>& args, const Io& io);

  // "version [--verbose]".
  static int RunVersion(const std::vector<std::string>& rest, TextWriter& out);
  // The same with the store identifiers taken from `metadata`.
  static int RunVersion(const std::vector<std::string>& rest, TextWriter& out, BuildInfo::Metadata metadata);

  // The usage text, without a final line feed.
  [[nodiscard]] static const std::string& HelpText();

  // Runs `command` and yields its exit code; when it fails, writes the error's lines to
  // `error` once the command has unwound and yields 2 for a usage error, 1 for any other.
  [[nodiscard]] static int RunGuarded(const std::function<int()>& command, TextWriter& error);
};

}  // namespace Zentravo::Kovra::Cli
