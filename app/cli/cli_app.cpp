/*
 * Turns a command line into one function call and an exit code. RunAsync splits the arguments into
 * a command word and the rest, Dispatch looks the word up in the Commands table and calls the
 * function found there with the standard output, and RunGuarded surrounds that call so that an
 * exception becomes lines on the error writer and a code. The same table feeds KnownCommands, so
 * the words recognised and the words dispatched cannot drift apart. The help text is a separate
 * hand-kept list and does not follow the table.
 */
#include "app/cli/cli_app.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <exception>
#include <stop_token>

#include "app/cli/cli_args.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/commands/install_command.hpp"
#include "app/cli/commands/list_command.hpp"
#include "app/cli/commands/manifests_command.hpp"
#include "app/cli/commands/sign_command.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "app/registration/native_host_registration.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Protocol::KovraException;
using Core::Protocol::KovraProtocol;
using Core::Protocol::OriginPolicy;

// Each entry is one printed line. Two entries, for install and for the manifests layouts, are
// written as two adjacent literals without a comma between them; adding one would break the
// printed line in two.
constexpr std::array HelpLines{
    "zentravo-kovra — assinatura com o certificado digital do próprio signatário (RQV)",
    "",
    "Sem argumentos (ou com os que o browser passa): host de native messaging pt.zentravo.kovra.",
    "",
    "Comandos:",
    "  version [--verbose]",
    "  list [--all] [--p12 FICHEIRO [--password-file F]]",
    "  sign (--link URL | --document-id N [--base-url URL]) [--code CÓDIGO | env ZENTRAVO_SIGN_CODE]",
    "       (--p12 FICHEIRO [--password-file F] | --thumbprint SHA1)",
    "       [--leaf-only (omissão) | --full-chain] [--yes] [--ca-file PEM] [--timeout S] [--check] [--lang pt|en]",
    "  install   [--chrome-extension-id ID]... [--edge-extension-id ID]... [--firefox-extension-id ID]... "
    "[--host-path EXE] [--dry-run]",
    "  uninstall [--dry-run]",
    "  manifests --out PASTA [--chrome-extension-id ID]...   (build do MSI: manifestos + fragmento WiX)",
    "  manifests --layout linux|macos (--out RAIZ | --print-install-dir)   "
    "(pacotes .deb/.rpm/.pkg: manifestos globais)",
    "",
    "O install/uninstall regista por utilizador (HKCU no Windows; pastas do utilizador no macOS/Linux), sem",
    "administrador. Os pacotes .deb/.rpm/.pkg instalam para todos os utilizadores (ver packaging/).",
    "--yes só existe no CLI: o modo native messaging pede sempre a confirmação na janela nativa.",
};

using Arguments = std::vector<std::string>;

// Whatever follows the help words is ignored.
int PrintHelp(const Arguments& /*rest*/, TextWriter& out) {
  out.WriteLine(CliApp::HelpText());
  return 0;
}
// A default-constructed stop token has no stop state, so a stop can never be requested through it.
int Sign(const Arguments& rest, TextWriter& out) { return SignCommand::RunAsync(rest, out, std::stop_token()); }
// Installing and removing share InstallCommand::Run; the boolean alone tells them apart, true
// meaning uninstall.
int Install(const Arguments& rest, TextWriter& out) { return InstallCommand::Run(rest, false, out); }
int Uninstall(const Arguments& rest, TextWriter& out) { return InstallCommand::Run(rest, true, out); }

// Run is a plain function pointer, so a row can hold no captured state. Its type also picks the
// two-parameter overload of CliApp::RunVersion for the version rows.
struct Command {
  std::string_view Word;
  int (*Run)(const Arguments& rest, TextWriter& out);
};

// Every command word and what it runs.
constexpr std::array<Command, 10> Commands{{
    {"version", CliApp::RunVersion},
    {"--version", CliApp::RunVersion},
    {"list", ListCommand::Run},
    {"sign", Sign},
    {"install", Install},
    {"uninstall", Uninstall},
    {"manifests", ManifestsCommand::Run},
    {"help", PrintHelp},
    {"--help", PrintHelp},
    {"-h", PrintHelp},
}};

// The match is exact, so "List" is as unknown as "lst". Any unknown word, and the empty one
// RunAsync passes when there are no arguments, prints the help and yields 0, not the usage code 2.
int Dispatch(std::string_view word, const Arguments& rest, const Io& io) {
  const auto* command = std::ranges::find(Commands, word, &Command::Word);
  return (command != Commands.end() ? command->Run : PrintHelp)(rest, io.Out());
}

std::string Join(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, " ")); }

}  // namespace

// The set is built on the first call and lives until the program ends, so callers may keep the
// reference.
const CliApp::CommandWords& CliApp::KnownCommands() {
  static const CommandWords words = [] {
    CommandWords all;
    for (const Command& command : Commands) {
      all.emplace(command.Word);
    }
    return all;
  }();
  return words;
}

int CliApp::RunAsync(const std::vector<std::string>& args, const Io& io) {
  // A view into `args`, which outlives the whole call.
  const std::string_view word = args.empty() ? std::string_view() : std::string_view(args.front());
  // For {"list", "--all"} this holds just "--all". Empty `args` needs its own case, because
  // begin() + 1 would then point past the end.
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  return RunGuarded([&] { return Dispatch(word, rest, io); }, io.Error());
}

int CliApp::RunVersion(const std::vector<std::string>& rest, TextWriter& out) {
  return RunVersion(rest, out, BuildInfo::EmbeddedMetadata());
}

int CliApp::RunVersion(const std::vector<std::string>& rest, TextWriter& out, BuildInfo::Metadata metadata) {
  // Parsing comes before any output, so a wrong option raises CliUsageException with nothing yet
  // printed.
  const CliArgs options = CliArgs::Parse(rest, {"verbose"}, {});
  out.WriteLine(fmt::format("{} {} ({}) {}", KovraProtocol::ProgramName, KovraProtocol::Version(),
                            KovraProtocol::ProtocolId, BuildInfo::Channel));
  if (!options.Has("verbose")) {
    return 0;
  }
  const std::vector<std::string> extensionIds = BuildInfo::ChromiumExtensionIds(metadata);
  out.WriteLine(fmt::format("build: {}", BuildInfo::Build));
  out.WriteLine(fmt::format("canal: {}", BuildInfo::Channel));
  out.WriteLine(fmt::format("host: {}", Registration::NativeHostRegistration::HostName));
  // An empty list prints a fixed notice, so the line never ends at the colon.
  out.WriteLine(
      fmt::format("extensões Chrome/Edge autorizadas: {}",
                  extensionIds.empty() ? "NENHUMA (build de produção sem IDs das lojas)" : Join(extensionIds)));
  out.WriteLine(fmt::format("origens: {}", Join(OriginPolicy::ProductionOrigins())));
  return 0;
}

const std::string& CliApp::HelpText() {
  static const std::string text = fmt::format("{}", fmt::join(HelpLines, "\n"));
  return text;
}

// Handlers are tried in order, so the catch-all has to stay last and a more derived type has to
// precede its base.
int CliApp::RunGuarded(const std::function<int()>& command, TextWriter& error) {
  // The handlers run after the stack of the failed command has unwound, so its clean-up
  // (closing files, wiping passwords) is done before anything is reported.
  try {
    // The command's own exit code passes through unchanged, zero or not.
    return command();
  } catch (const CliUsageException& failure) {
    error.WriteLine("ERRO: " + failure.Message());
    error.WriteLine("Use «zentravo-kovra help».");
    // Only a usage error returns from its handler; the others fall through to the final return of
    // 1.
    return 2;
  } catch (const KovraException& failure) {
    // The code precedes the message, as in "ERRO: ERR_WRONG_PASSWORD: password errada" for a wrong
    // PKCS#12 password.
    error.WriteLine("ERRO: " + failure.Code() + ": " + failure.Message());
  } catch (const SignApiException& failure) {
    error.WriteLine("ERRO: " + failure.Message());
  } catch (const Core::Runtime::HttpRequestException& failure) {
    error.WriteLine("ERRO de rede: " + failure.Message());
  } catch (const Core::Runtime::IOException& failure) {
    error.WriteLine("ERRO: " + failure.Message());
  } catch (...) {
    // The catch-all has no named exception object, so the current one is fetched here, while its
    // handler is still active.
    const Core::Runtime::ErrorDescription failure = Core::Runtime::Describe(std::current_exception());
    error.WriteLine("ERRO inesperado (" + failure.TypeName + "): " + failure.Message);
  }
  return 1;
}

}  // namespace Zentravo::Kovra::Cli
