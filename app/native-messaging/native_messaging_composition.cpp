#include "app/native-messaging/native_messaging_composition.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "app/native-messaging/native_messaging_arguments.hpp"
#include "app/platform/platform_user_prompts.hpp"
#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/host/kovra_options.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/buffered_reader.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/fd_stream.hpp"

namespace Zentravo::Kovra::NativeMessaging {

namespace {

// One write may take only part of the line, so the rest is tried again: 25 bytes written of 40
// leave 15 for the next round.
void WriteToStandardError(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written <= 0) {
      return;  // nowhere left to report to
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

// The streams are parameters, so a host can be built over something other than the process's own
// descriptors. The policy, certificate source and prompts are made first because the processor
// takes them, and the host in turn takes the processor.
std::unique_ptr<Core::Host::NativeMessagingHost> NativeMessagingComposition::Compose(
    const std::vector<std::string>& args, std::shared_ptr<Core::Runtime::IByteReader> input,
    std::shared_ptr<Core::Runtime::IByteWriter> output) {
  const auto arguments = NativeMessagingArguments::Parse(args);

  // Wraps each origin in an optional, the element type of the vector handed to the policy.
  std::vector<std::optional<std::string>> extraOrigins(arguments.ExtraOrigins().begin(),
                                                       arguments.ExtraOrigins().end());
  auto originPolicy = std::make_shared<const Core::Protocol::OriginPolicy>(
      Core::Protocol::OriginPolicy::Create(false, std::move(extraOrigins), false));
  auto prompts = std::make_shared<Platform::PlatformUserPrompts>(
      Platform::PlatformUserPrompts::Create(arguments.ParentWindow()));
  auto certificateSource = std::make_shared<const Core::Certificates::X509StoreCertificateSource>();
  auto processor = std::make_shared<Core::Host::KovraCommandProcessor>(
      std::move(originPolicy), std::move(certificateSource), std::move(prompts), Core::Host::KovraOptions::Default());
  return std::make_unique<Core::Host::NativeMessagingHost>(std::move(input), std::move(output), std::move(processor));
}

int NativeMessagingComposition::RunAsync(const std::vector<std::string>& args) {
  // A browser that closes our standard output must make the next write fail, not end us.
  std::signal(SIGPIPE, SIG_IGN);

  // Requests are read in chunks, and each frame leaves in one write: a burst of small requests
  // costs a system call per response and not three per request.
  auto input =
      std::make_shared<Core::Runtime::BufferedReader>(std::make_unique<Core::Runtime::FdReader>(STDIN_FILENO));
  auto output = std::make_shared<Core::Runtime::BufferedFdWriter>(STDOUT_FILENO);
  std::unique_ptr<Core::Host::NativeMessagingHost> host;
  try {
    host = Compose(args, std::move(input), std::move(output));
  } catch (const Core::Runtime::ArgumentException& error) {
    WriteToStandardError(std::string(Core::Protocol::KovraProtocol::ProgramName) + ": " + error.Message() + "\n");
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    return 2;
  }

  host->RunAsync(std::stop_token());
  std::fflush(stderr);
  // Nothing may wait here: the reader can stay blocked on standard input and a dialog or a
  // deferred disposal may still run; their state is released with the process.
  std::_Exit(0);
}

}  // namespace Zentravo::Kovra::NativeMessaging
