#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/cli/console/console.hpp"
#include "app/cli/console/text_writer.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Cli {

// The prompts of the command line: the signature confirmation is printed to the command's
// output and answered on the terminal (or confirmed at once with --yes); there is no file
// dialog; a password is typed on the terminal without echo. Every operation completes
// before it returns.
class ConsolePrompts final : public Core::Prompts::IUserPrompts {
 public:
  // Talks to the process's console (standard input and standard error).
  ConsolePrompts(TextWriter& output, bool yes);
  // Talks to `console`, which the caller keeps alive.
  ConsolePrompts(TextWriter& output, bool yes, IConsole& console);

  ConsolePrompts(const ConsolePrompts&) = delete;
  ConsolePrompts& operator=(const ConsolePrompts&) = delete;
  ~ConsolePrompts() override;

  // Writes the title, the instruction and the body, then confirms (--yes), refuses (no
  // terminal) or asks "<SignButton>? [s/N] " and reads one line: "s" or "y" in either case,
  // white space around it allowed, is yes; anything else, end of input included, is no.
  // A token already stopped before the question is read cancels the task.
  [[nodiscard]] Core::Runtime::Task<bool> ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                                           std::stop_token cancellation) override;

  // Always nothing: the console has no file dialog.
  [[nodiscard]] Core::Runtime::Task<std::optional<std::string>> PickCertificateFileAsync(
      std::optional<std::string> language, std::stop_token cancellation) override;

  // ReadPasswordFromConsole("Password de <file name>: "). The token is not consulted.
  [[nodiscard]] Core::Runtime::Task<std::optional<Core::Runtime::SecureBuffer>> AskPasswordAsync(
      const Core::Prompts::PasswordRequest& request, std::stop_token cancellation) override;

  // The password typed on the process's terminal, or nothing when standard input is not one.
  [[nodiscard]] static std::optional<Core::Runtime::SecureBuffer> ReadPasswordFromConsole(std::string_view prompt);
  // The same on `console`: the prompt goes to its error writer, the keys are read without
  // echo until Enter (or end of input), Backspace takes back the last character, control
  // characters and keys without a character add nothing. Empty when Enter came at once.
  [[nodiscard]] static std::optional<Core::Runtime::SecureBuffer> ReadPasswordFromConsole(IConsole& console,
                                                                                          std::string_view prompt);

 private:
  TextWriter& output_;
  bool yes_;
  std::unique_ptr<IConsole> ownedConsole_;
  IConsole& console_;
};

}  // namespace Zentravo::Kovra::Cli
