#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Platform {

// Stands in when no dialog program was found: every dialog throws
// PromptUnavailableException the moment it is called, telling the user what to install or
// use instead. Nothing is started and no task is made.
class UnavailableUserPrompts final : public Core::Prompts::IUserPrompts {
 public:
  UnavailableUserPrompts() = default;

  [[nodiscard]] Core::Runtime::Task<bool> ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                                           std::stop_token cancellation) override;
  [[nodiscard]] Core::Runtime::Task<std::optional<std::string>> PickCertificateFileAsync(
      std::optional<std::string> language, std::stop_token cancellation) override;
  [[nodiscard]] Core::Runtime::Task<std::optional<Core::Runtime::SecureBuffer>> AskPasswordAsync(
      const Core::Prompts::PasswordRequest& request, std::stop_token cancellation) override;

 private:
  [[noreturn]] static void Unavailable();
};

}  // namespace Zentravo::Kovra::Platform
