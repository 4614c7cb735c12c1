#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/certificates/pkcs12_limits.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Core::Host {

// The few settings of the browser host.
class KovraOptions {
 public:
  using LogSink = std::function<void(std::string_view message)>;

  // The time-out and the time provider are taken as given (a null provider is not checked
  // here); the PKCS#12 limits start unset (the loader's own apply) and the log writes
  // "zentravo-kovra: " + message as one line on standard error. A missing log sink (a null
  // pointer or an empty function) raises ArgumentNullException("log").
  KovraOptions(Runtime::TimeSpan interactionTimeout, std::shared_ptr<Runtime::ITimeProvider> timeProvider,
               std::optional<Certificates::Pkcs12Limits> pkcs12Limits = std::nullopt,
               std::shared_ptr<const LogSink> log = DefaultLog());

  // Two minutes, the system clock, no limits of its own, the default log. Made once.
  [[nodiscard]] static const KovraOptions& Default();
  // One line on standard error, written with a single write(2) so that lines of concurrent
  // writers do not interleave.
  [[nodiscard]] static const std::shared_ptr<const LogSink>& DefaultLog();

  [[nodiscard]] Runtime::TimeSpan InteractionTimeout() const noexcept { return interactionTimeout_; }
  [[nodiscard]] const std::shared_ptr<Runtime::ITimeProvider>& TimeProvider() const noexcept { return timeProvider_; }
  [[nodiscard]] const std::optional<Certificates::Pkcs12Limits>& Pkcs12Limits() const noexcept { return pkcs12Limits_; }
  [[nodiscard]] const LogSink& Log() const noexcept { return *log_; }

  // Member-wise; the time provider and the log sink compare as the same object.
  [[nodiscard]] bool operator==(const KovraOptions& other) const = default;
  // "KovraOptions { InteractionTimeout = 00:02:00, TimeProvider = SystemTimeProvider,
  // Pkcs12Limits = null, Log = DefaultLog }"; the time-out as [-][d.]hh:mm:ss[.fffffff].
  [[nodiscard]] std::string ToString() const;

 private:
  Runtime::TimeSpan interactionTimeout_;
  std::shared_ptr<Runtime::ITimeProvider> timeProvider_;
  std::optional<Certificates::Pkcs12Limits> pkcs12Limits_;
  std::shared_ptr<const LogSink> log_;
};

}  // namespace Zentravo::Kovra::Core::Host
