#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zentravo::Kovra::NativeMessaging {

// What a browser may pass on the host's command line. None of it changes what the host does
// in this build: the parent window goes to the prompt factory, which does not use it; extra
// origins are not admitted; the caller origin is read by nothing.
class NativeMessagingArguments {
 public:
  NativeMessagingArguments(std::int64_t parentWindow, std::vector<std::string> extraOrigins,
                           std::optional<std::string> callerOrigin);

  // Never fails: unrecognised or malformed arguments are ignored.
  [[nodiscard]] static NativeMessagingArguments Parse(const std::vector<std::string>& args);

  [[nodiscard]] std::int64_t ParentWindow() const noexcept { return parentWindow_; }
  [[nodiscard]] const std::vector<std::string>& ExtraOrigins() const noexcept { return extraOrigins_; }
  [[nodiscard]] const std::optional<std::string>& CallerOrigin() const noexcept { return callerOrigin_; }

  [[nodiscard]] bool operator==(const NativeMessagingArguments&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::int64_t parentWindow_;
  std::vector<std::string> extraOrigins_;
  std::optional<std::string> callerOrigin_;
};

}  // namespace Zentravo::Kovra::NativeMessaging
