#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/platform/zenity_user_prompts.hpp"
#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/prompts/signing_activity_request.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Platform {

// The browser host's dialogs: zenity when it is on the PATH at start-up, otherwise prompts
// that only say no dialog is available. The choice is made once, by Create, and holds even if
// zenity is installed or removed later. Every operation goes to the chosen prompts unchanged.
class PlatformUserPrompts final : public Core::Prompts::IUserPrompts {
 public:
  using EnvironmentReader = Unix::ZenityUserPrompts::EnvironmentReader;

  // `parentWindow` comes from the browser's arguments; this platform has no use for it.
  // `environment` gives PATH for the search and DISPLAY/WAYLAND_DISPLAY to the dialogs.
  [[nodiscard]] static PlatformUserPrompts Create(
      std::int64_t parentWindow, const EnvironmentReader& environment = Unix::ZenityUserPrompts::ProcessEnvironment());

  // The first `name` in PATH's directories that exists and is not a directory, as the entry
  // and the name joined by one "/" (a relative entry gives a relative path). Empty entries
  // are skipped, entries are not trimmed, execute permission is not tested, and what cannot
  // be examined counts as absent. Nothing when PATH is unset or empty, or nothing matches.
  [[nodiscard]] static std::optional<std::string> FindOnPath(
      std::string_view name, const EnvironmentReader& environment = Unix::ZenityUserPrompts::ProcessEnvironment());

  [[nodiscard]] Core::Runtime::Task<bool> ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                                           std::stop_token cancellation) override;
  [[nodiscard]] Core::Runtime::Task<std::optional<std::string>> PickCertificateFileAsync(
      std::optional<std::string> language, std::stop_token cancellation) override;
  [[nodiscard]] Core::Runtime::Task<std::optional<Core::Runtime::SecureBuffer>> AskPasswordAsync(
      const Core::Prompts::PasswordRequest& request, std::stop_token cancellation) override;
  [[nodiscard]] Core::Prompts::SigningActivityPtr BeginSigningActivity(
      const Core::Prompts::SigningActivityRequest& request) override;

 private:
  explicit PlatformUserPrompts(std::unique_ptr<Core::Prompts::IUserPrompts> inner) noexcept;

  std::unique_ptr<Core::Prompts::IUserPrompts> inner_;
};

}  // namespace Zentravo::Kovra::Platform
