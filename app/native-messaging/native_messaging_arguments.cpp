/*
 * Reads the command line in one pass from left to right and keeps the result as a value object.
 * Extra origins add up in order, duplicates included, while a later parent window or caller origin
 * replaces an earlier one.
 */
#include "app/native-messaging/native_messaging_arguments.hpp"

#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::NativeMessaging {

namespace {

constexpr std::string_view ParentWindowPrefix = "--parent-window=";
constexpr std::string_view AllowOriginPrefix = "--allow-origin=";
// Matched by equality, unlike the prefixes, so "--allow-origins" is not taken for it.
constexpr std::string_view AllowOrigin = "--allow-origin";
constexpr std::string_view ChromeExtensionPrefix = "chrome-extension://";
constexpr std::string_view FirefoxExtensionPrefix = "moz-extension://";

// ASCII digits only: no sign, no spaces, at least one digit, within the signed 64-bit range.
std::optional<std::int64_t> ParseWindowNumber(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  // Needed because from_chars accepts a leading minus: "-5" must fail here.
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 9223372036854775808 is one too large and gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

NativeMessagingArguments::NativeMessagingArguments(std::int64_t parentWindow, std::vector<std::string> extraOrigins,
                                                   std::optional<std::string> callerOrigin)
    : parentWindow_(parentWindow), extraOrigins_(std::move(extraOrigins)), callerOrigin_(std::move(callerOrigin)) {}

NativeMessagingArguments NativeMessagingArguments::Parse(const std::vector<std::string>& args) {
  std::int64_t parentWindow = 0;
  std::vector<std::string> extraOrigins;
  std::optional<std::string> callerOrigin;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    if (argument.starts_with(ParentWindowPrefix)) {
      // A malformed number leaves the earlier value, so "--parent-window=12" followed by
      // "--parent-window=x" keeps 12.
      if (const auto value = ParseWindowNumber(argument.substr(ParentWindowPrefix.size()))) {
        parentWindow = *value;
      }
    } else if (argument.starts_with(AllowOriginPrefix)) {
      extraOrigins.emplace_back(argument.substr(AllowOriginPrefix.size()));
    } else if (argument == AllowOrigin && i + 1 < args.size()) {
      // Takes the next argument whatever it looks like and steps over it, so it is not parsed
      // again. As the last argument the option has no value and is ignored.
      extraOrigins.push_back(args[++i]);
    } else if (argument.starts_with(ChromeExtensionPrefix) || argument.starts_with(FirefoxExtensionPrefix)) {
      // The whole argument is kept, scheme included.
      callerOrigin = args[i];
    }
  }
  return NativeMessagingArguments(parentWindow, std::move(extraOrigins), std::move(callerOrigin));
}

std::string NativeMessagingArguments::ToString() const {
  return Core::Runtime::RecordText("NativeMessagingArguments")
      .Add("ParentWindow", parentWindow_)
      .Add("ExtraOrigins", extraOrigins_)
      .Add("CallerOrigin", callerOrigin_)
      .Text();
}

}  // namespace Zentravo::Kovra::NativeMessaging
