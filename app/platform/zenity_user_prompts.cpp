#include "app/platform/zenity_user_prompts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/platform/process_runner.hpp"
#include "core/prompts/prompt_texts.hpp"
#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/runtime/ascii_case.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Platform::Unix {

namespace {

using Core::Prompts::PasswordRequest;
using Core::Prompts::PromptTexts;
using Core::Prompts::PromptUnavailableException;
using Core::Prompts::SignConfirmationRequest;
using Core::Runtime::SecureBuffer;
using Core::Runtime::Task;

constexpr std::string_view FileFilterPatterns = " | *.p12 *.pfx *.P12 *.PFX";

// A view into `text`, so that a password can be taken out of zenity's output without an
// intermediate copy.
std::string_view TrimmedOutput(std::string_view text) noexcept {
  if (!text.ends_with('\n')) {
    return text;
  }
  text.remove_suffix(1);
  while (text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// zenity 3.44 exits with 1 both for Cancel and when GTK cannot open the display; only its
// standard error tells the two apart.
bool MentionsDisplay(std::string_view standardError) {
  constexpr std::string_view Word = "display";
  return std::search(standardError.begin(), standardError.end(), Word.begin(), Word.end(),
                     [](char left, char right) { return Core::Runtime::LowerAscii(left) == right; }) != standardError.end();
}

// zenity before 4.0 names the dialog icon option --icon-name and refuses --icon with exit code
// 255 and this text, without showing anything.
constexpr std::string_view UnknownOptionText = "This option is not available";

bool RefusedAnOption(const ProcessResult& result) {
  return result.ExitCode() == 255 && result.StandardError().find(UnknownOptionText) != std::string::npos;
}

std::vector<std::string> WithOlderIconOption(std::vector<std::string> arguments) {
  std::replace(arguments.begin(), arguments.end(), std::string("--icon"), std::string("--icon-name"));
  return arguments;
}

bool IsSet(const std::optional<std::string>& value) noexcept { return value.has_value() && !value->empty(); }

std::vector<std::string> ConfirmationArguments(const SignConfirmationRequest& request) {
  const PromptTexts& texts = PromptTexts::For(request.Language());
  // Only the three dynamic pieces are escaped: the tags around them are zenity's markup.
  std::string message = "<b>" + ZenityUserPrompts::EscapeMarkup(texts.FormatInstruction(request.Origin())) +
                        "</b>\n\n" + ZenityUserPrompts::EscapeMarkup(texts.ConfirmationBody(request)) + "\n\n<small>" +
                        ZenityUserPrompts::EscapeMarkup(texts.Footer) + "</small>";
  // clang-format off
  return {"--question",
          "--title", texts.Title,
          "--text", std::move(message),
          "--ok-label", texts.SignButton,
          "--cancel-label", texts.CancelButton,
          "--default-cancel",
          "--width", "480",
          "--icon", "dialog-password"};
  // clang-format on
}

std::vector<std::string> FileSelectionArguments(const std::optional<std::string>& language) {
  const PromptTexts& texts = PromptTexts::For(language);
  return {"--file-selection", "--title", texts.ChooseFileTitle, "--file-filter",
          texts.FileFilterName + std::string(FileFilterPatterns)};
}

std::vector<std::string> PasswordArguments(const PasswordRequest& request) {
  const PromptTexts& texts = PromptTexts::For(request.Language());
  std::string text = fmt::format(fmt::runtime(texts.PasswordMessage), request.FileName());
  if (request.PreviousAttemptWrong()) {
    text = fmt::format(fmt::runtime(texts.PasswordWrong), request.Attempt(), request.MaxAttempts()) + "\n" + text;
  }
  return {"--entry", "--hide-text", "--title", texts.PasswordTitle, "--text", ZenityUserPrompts::EscapeMarkup(text)};
}

}  // namespace

ZenityUserPrompts::EnvironmentReader ZenityUserPrompts::ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

ZenityUserPrompts::ZenityUserPrompts(std::string zenityPath, EnvironmentReader environment)
    : zenityPath_(std::move(zenityPath)), environment_(std::move(environment)) {
  if (zenityPath_.empty()) {
    throw Core::Runtime::ArgumentException("The zenity path cannot be empty.", "zenityPath");
  }
  if (!environment_) {
    throw Core::Runtime::ArgumentNullException("environment");
  }
}

// Each worker owns a copy of these prompts (a path and an environment reader), so a dialog
// that is abandoned while it runs does not depend on this object's lifetime.
Task<bool> ZenityUserPrompts::ConfirmSignAsync(const SignConfirmationRequest& request, std::stop_token cancellation) {
  return Task<bool>::Run([prompts = *this, arguments = ConfirmationArguments(request), cancellation] {
    ProcessResult result = prompts.RunAsync(arguments, cancellation);
    if (RefusedAnOption(result)) {
      // An older zenity that never showed the dialog: ask again in the words it knows, so that
      // its refusal is not taken for the user's "no".
      result = prompts.RunAsync(WithOlderIconOption(arguments), cancellation);
    }
    return result.ExitCode() == 0;
  });
}

Task<std::optional<std::string>> ZenityUserPrompts::PickCertificateFileAsync(std::optional<std::string> language,
                                                                             std::stop_token cancellation) {
  return Task<std::optional<std::string>>::Run(
      [prompts = *this, arguments = FileSelectionArguments(language), cancellation]() -> std::optional<std::string> {
        const ProcessResult result = prompts.RunAsync(arguments, cancellation);
        if (result.ExitCode() != 0) {
          return std::nullopt;
        }
        return std::string(TrimmedOutput(result.StandardOutput()));
      });
}

Task<std::optional<SecureBuffer>> ZenityUserPrompts::AskPasswordAsync(const PasswordRequest& request,
                                                                      std::stop_token cancellation) {
  return Task<std::optional<SecureBuffer>>::Run(
      [prompts = *this, arguments = PasswordArguments(request), cancellation]() -> std::optional<SecureBuffer> {
        // The result wipes zenity's output when it goes; the buffer is the only copy left.
        const ProcessResult result = prompts.RunAsync(arguments, cancellation);
        if (result.ExitCode() != 0) {
          return std::nullopt;
        }
        return std::optional<SecureBuffer>(std::in_place, TrimmedOutput(result.StandardOutput()));
      });
}

ProcessResult ZenityUserPrompts::RunAsync(const std::vector<std::string>& arguments,
                                          std::stop_token cancellation) const {
  if (!IsSet(environment_("DISPLAY")) && !IsSet(environment_("WAYLAND_DISPLAY"))) {
    throw PromptUnavailableException("No graphical session (DISPLAY/WAYLAND_DISPLAY) for the native dialog.");
  }
  ProcessResult result = ProcessRunner::RunAsync(zenityPath_, arguments, std::move(cancellation));
  if (result.ExitCode() != 0 && MentionsDisplay(result.StandardError())) {
    throw PromptUnavailableException("zenity could not open the display: " +
                                     std::string(Core::Runtime::Text::TrimWhiteSpace(result.StandardError())));
  }
  return result;
}

std::string ZenityUserPrompts::EscapeMarkup(std::string_view text) {
  return Core::Runtime::Text::EscapeMarkup(text, Core::Runtime::Text::MarkupContext::Content);
}

std::string ZenityUserPrompts::TrimOutput(std::string_view text) { return std::string(TrimmedOutput(text)); }

}  // namespace Zentravo::Kovra::Platform::Unix
