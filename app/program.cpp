#include "app/program.hpp"

#include <unistd.h>

#include "app/cli/cli_app.hpp"
#include "app/cli/io.hpp"
#include "app/cli/text_writer.hpp"

namespace Zentravo::Kovra {

namespace {

// Stands in for the browser host until its composition is part of the build: the browser
// then sees a host that ends at once instead of one that hangs.
int RunBrowserHostPlaceholder(const std::vector<std::string>& /*args*/) {
  Cli::FdTextWriter error(STDERR_FILENO);
  error.WriteLine("zentravo-kovra: browser host not available in this build");
  return 2;
}

int RunCommandLine(const std::vector<std::string>& args) {
  Cli::FdTextWriter out(STDOUT_FILENO);
  Cli::FdTextWriter error(STDERR_FILENO);
  return Cli::CliApp::RunAsync(args, Cli::Io(out, error));
}

}  // namespace

Program::Mode Program::ChooseMode(const std::vector<std::string>& args) {
  return !args.empty() && Cli::CliApp::KnownCommands().contains(args.front()) ? Mode::CommandLine : Mode::BrowserHost;
}

int Program::Main(const std::vector<std::string>& args) {
  switch (ChooseMode(args)) {
    case Mode::CommandLine:
      return RunCommandLine(args);
    case Mode::BrowserHost:
      break;
  }
  return RunBrowserHostPlaceholder(args);
}

}  // namespace Zentravo::Kovra
