/*
 * Stands in for the dialogs when there is no program to show them. Each operation here ignores its
 * arguments and ends in Unavailable, which throws.
 */
#include "app/platform/unavailable_user_prompts.hpp"

#include "core/prompts/prompt_unavailable_exception.hpp"

namespace Zentravo::Kovra::Platform {

using Core::Runtime::SecureBuffer;
using Core::Runtime::Task;

Task<bool> UnavailableUserPrompts::ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& /*request*/,
                                                    std::stop_token /*cancellation*/) {
  // Throws during the call itself, so no task is created and no answer such as false is returned
  // that could pass for the user's own refusal.
  Unavailable();
}

Task<std::optional<std::string>> UnavailableUserPrompts::PickCertificateFileAsync(
    std::optional<std::string> /*language*/, std::stop_token /*cancellation*/) {
  Unavailable();
}

Task<std::optional<SecureBuffer>> UnavailableUserPrompts::AskPasswordAsync(
    const Core::Prompts::PasswordRequest& /*request*/, std::stop_token /*cancellation*/) {
  Unavailable();
}

void UnavailableUserPrompts::Unavailable() {
  throw Core::Prompts::PromptUnavailableException(
      "No native dialog available: install zenity (Linux) to sign from the browser, or use the CLI "
      "(zentravo-kovra sign --p12 ...).");
}

}  // namespace Zentravo::Kovra::Platform
