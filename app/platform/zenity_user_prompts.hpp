#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/process_result.hpp"
#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Platform::Unix {

// The dialogs as zenity child processes, one process per dialog. Each dialog runs on a worker
// of its own; stopping its token kills the zenity process tree, and the task then completes
// as canceled. Exit code 0 is the user's yes; any other code is a no, a cancel or a closed
// window, except when zenity says on standard error that it could not open the display.
//
// Holds only values fixed at construction; usable from any thread.
class ZenityUserPrompts final : public Core::Prompts::IUserPrompts {
 public:
  // Reads one environment variable: nothing when it is not set. Tests hand in their own
  // environment instead of changing the process's, which other threads may be reading.
  using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

  // The process's own environment (getenv).
  [[nodiscard]] static EnvironmentReader ProcessEnvironment();

  // `zenityPath` as it was found on the PATH; never empty.
  explicit ZenityUserPrompts(std::string zenityPath, EnvironmentReader environment = ProcessEnvironment());

  [[nodiscard]] const std::string& ZenityPath() const noexcept { return zenityPath_; }

  [[nodiscard]] Core::Runtime::Task<bool> ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                                           std::stop_token cancellation) override;

  // The chosen path as zenity printed it, possibly empty; it is not examined here.
  [[nodiscard]] Core::Runtime::Task<std::optional<std::string>> PickCertificateFileAsync(
      std::optional<std::string> language, std::stop_token cancellation) override;

  // The password goes straight from zenity's output into the returned buffer; no other copy
  // of it is made here, and the output itself is wiped with the process result.
  [[nodiscard]] Core::Runtime::Task<std::optional<Core::Runtime::SecureBuffer>> AskPasswordAsync(
      const Core::Prompts::PasswordRequest& request, std::stop_token cancellation) override;

  // Runs zenity once with `arguments` and blocks until it has ended. Throws
  // PromptUnavailableException when there is no graphical session (neither DISPLAY nor
  // WAYLAND_DISPLAY set to a non-empty value; nothing is started then) and when zenity
  // fails saying it could not open the display. A start failure (IOException) and
  // OperationCanceledException come from the process runner unchanged. Any other exit
  // code is handed back in the result.
  [[nodiscard]] ProcessResult RunAsync(const std::vector<std::string>& arguments, std::stop_token cancellation) const;

  // "&", "<" and ">" as Pango markup entities; nothing else changes.
  [[nodiscard]] static std::string EscapeMarkup(std::string_view text);

  // Drops one final line feed and then the carriage returns before it; a text that does not
  // end with a line feed is returned as it is.
  [[nodiscard]] static std::string TrimOutput(std::string_view text);

 private:
  std::string zenityPath_;
  EnvironmentReader environment_;
};

}  // namespace Zentravo::Kovra::Platform::Unix
