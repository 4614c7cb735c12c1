#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/prompts/signing_activity_request.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Every question to the user. One call shows one dialog. What callers rely on from every
// implementation of the three dialogs:
//  - when the token is stopped the dialog is ended and the task completes as canceled;
//  - when no dialog can be shown at all, PromptUnavailableException, thrown by the call or
//    as the failure of the returned task (both are handled alike);
//  - no time limit of its own: the caller bounds the wait (Host::Interaction::RunAsync).
class IUserPrompts {
 public:
  virtual ~IUserPrompts() = default;

  // True when the user chose to sign; false when the user declined or closed the dialog.
  [[nodiscard]] virtual Runtime::Task<bool> ConfirmSignAsync(const SignConfirmationRequest& request,
                                                             std::stop_token cancellation) = 0;

  // The chosen file's path, or nothing when the user cancelled.
  [[nodiscard]] virtual Runtime::Task<std::optional<std::string>> PickCertificateFileAsync(
      std::optional<std::string> language, std::stop_token cancellation) = 0;

  // The typed password, or nothing when the user cancelled. The caller owns the buffer and
  // wipes it after use.
  [[nodiscard]] virtual Runtime::Task<std::optional<Runtime::SecureBuffer>> AskPasswordAsync(
      const PasswordRequest& request, std::stop_token cancellation) = 0;

  // Never empty. Implementations that show no such window keep this body.
  [[nodiscard]] virtual SigningActivityPtr BeginSigningActivity(const SigningActivityRequest& /*request*/) {
    return NoSigningActivity::Instance();
  }

 protected:
  IUserPrompts() = default;
  IUserPrompts(const IUserPrompts&) = default;
  IUserPrompts& operator=(const IUserPrompts&) = default;
  IUserPrompts(IUserPrompts&&) = default;
  IUserPrompts& operator=(IUserPrompts&&) = default;
};

}  // namespace Zentravo::Kovra::Core::Prompts
