/*
 * Builds the settings used by the command processor, supplies the shared defaults and renders the
 * settings as text. The default log sink writes whole lines to standard error, and a single
 * instance of it is shared so that ToString can recognize it by address.
 */
#include "core/host/kovra_options.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

void WriteLogLine(std::string_view message) {
  std::string line;
  // The 3 extra bytes are the colon, the space and the newline, so the appends below need no
  // reallocation.
  line.reserve(Protocol::KovraProtocol::ProgramName.size() + message.size() + 3);
  line += Protocol::KovraProtocol::ProgramName;
  line += ": ";
  line += message;
  line += '\n';
  // One write keeps the line whole beside other writers; only an interrupted or short write
  // (which a pipe of this size does not do in practice) takes a second one. A failing
  // standard error has nobody to report to.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Keeps only what is still unwritten: after 12 of 20 bytes, the next pass sends the last 8.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// [-][d.]hh:mm:ss[.fffffff], the usual text of a time span.
std::string TimeSpanText(Runtime::TimeSpan span) {
  const bool negative = span.count() < 0;
  // The magnitude as unsigned, so that the most negative span has one too.
  std::uint64_t ticks = negative ? 0 - static_cast<std::uint64_t>(span.count()) : static_cast<std::uint64_t>(span.count());
  // Each division below strips one unit and each remainder keeps it: 937,840,000,000 ticks are
  // 93,784 seconds, which gives "1.02:03:04".
  constexpr std::uint64_t ticksPerSecond = 10'000'000;
  const std::uint64_t fraction = ticks % ticksPerSecond;
  ticks /= ticksPerSecond;
  const std::uint64_t seconds = ticks % 60;
  ticks /= 60;
  const std::uint64_t minutes = ticks % 60;
  ticks /= 60;
  const std::uint64_t hours = ticks % 24;
  const std::uint64_t days = ticks / 24;

  std::string text = negative ? "-" : "";
  if (days > 0) {
    text += fmt::format("{}.", days);
  }
  text += fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
  if (fraction > 0) {
    // Padded to seven digits so that the place value survives: 5 ticks print as ".0000005", not
    // ".5".
    text += fmt::format(".{:07}", fraction);
  }
  return text;
}

std::string TimeProviderText(const std::shared_ptr<Runtime::ITimeProvider>& provider) {
  if (!provider) {
    return "null";
  }
  // dynamic_cast also matches derived classes, so a subclass prints the name of its base.
  if (dynamic_cast<const Runtime::SystemTimeProvider*>(provider.get()) != nullptr) {
    return "SystemTimeProvider";
  }
  if (dynamic_cast<const Runtime::ManualTimeProvider*>(provider.get()) != nullptr) {
    return "ManualTimeProvider";
  }
  return "ITimeProvider";
}

}  // namespace

KovraOptions::KovraOptions(Runtime::TimeSpan interactionTimeout, std::shared_ptr<Runtime::ITimeProvider> timeProvider,
                           std::optional<Certificates::Pkcs12Limits> pkcs12Limits, std::shared_ptr<const LogSink> log)
    : interactionTimeout_(interactionTimeout),
      timeProvider_(std::move(timeProvider)),
      pkcs12Limits_(std::move(pkcs12Limits)),
      log_(std::move(log)) {
  // Tests the member because the parameter has been moved from. Both a null pointer and an empty
  // callable are refused, as KovraCommandProcessor::Log calls the sink without checking. A null
  // timeProvider is accepted here and prints as "null".
  if (!log_ || !*log_) {
    throw Runtime::ArgumentNullException("log");
  }
}

const KovraOptions& KovraOptions::Default() {
  static const KovraOptions options(Protocol::KovraProtocol::DefaultInteractionTimeout,
                                    Runtime::SystemTimeProvider::Instance());
  return options;
}

const std::shared_ptr<const KovraOptions::LogSink>& KovraOptions::DefaultLog() {
  static const std::shared_ptr<const LogSink> sink = std::make_shared<const LogSink>(WriteLogLine);
  return sink;
}

std::string KovraOptions::ToString() const {
  return Runtime::RecordText("KovraOptions")
      .Add("InteractionTimeout", TimeSpanText(interactionTimeout_))
      .Add("TimeProvider", TimeProviderText(timeProvider_))
      .Add("Pkcs12Limits", pkcs12Limits_)
      .Add("Log", log_ == DefaultLog() ? "DefaultLog" : "custom")
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Host
