#include "app/program.hpp"

#include <unistd.h>

#include "app/cli/cli_app.hpp"
#include "app/cli/console/text_writer.hpp"
#include "app/cli/io.hpp"
#include "app/native-messaging/native_messaging_composition.hpp"

namespace Zentravo::Kovra {

namespace {

int RunCommandLine(const std::vector<std::string>& args) {
  Cli::FdTextWriter out(STDOUT_FILENO);
  Cli::FdTextWriter error(STDERR_FILENO);
  return Cli::CliApp::RunAsync(args, Cli::Io(out, error));
}

}  // namespace

Program::Mode Program::ChooseMode(const std::vector<std::string>& args) {
  // The empty check has to stay first, because front() on an empty vector is undefined; no
  // arguments therefore means the browser host.
  return !args.empty() && Cli::CliApp::KnownCommands().contains(args.front()) ? Mode::CommandLine : Mode::BrowserHost;
}

int Program::Main(const std::vector<std::string>& args) {
  switch (ChooseMode(args)) {
    case Mode::CommandLine:
      return RunCommandLine(args);
    case Mode::BrowserHost:
      break;
  }
  return NativeMessaging::NativeMessagingComposition::RunAsync(args);
}

}  // namespace Zentravo::Kovra
