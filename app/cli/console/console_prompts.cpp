/*
 * Answers the signing core's prompts from a console and hands each result back as an already
 * finished task. A confirmation goes through the command's output and one line of input, whereas a
 * password goes through the console's error writer and hidden key presses, so its prompt stays out
 * of the command's output. Both paths test for redirected input before reading, so a piped run
 * never has its input consumed as an answer.
 */
#include "app/cli/console/console_prompts.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/cli/console/terminal_console.hpp"
#include "core/prompts/prompt_texts.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Prompts::PromptTexts;
using Core::Runtime::SecureBuffer;
using Core::Runtime::Task;
using Core::Runtime::TaskCompletionSource;

// Matches the whole answer, so "sim" or "yes" counts as no.
bool IsYes(std::string_view answer) {
  return answer == "s" || answer == "S" || answer == "y" || answer == "Y";
}

// Covers U+0000 to U+001F and U+007F to U+009F. U+0000 is what keys without a character report, so
// arrows and function keys are dropped by the same test.
bool IsControl(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Backspace takes the whole last character, not just the last byte of its UTF-8 form.
void RemoveLastCharacter(SecureBuffer& typed) {
  // For "aé" (61 C3 A9) the scan starts at A9, a continuation byte, steps back to C3 and keeps one
  // byte. Empty text stays empty.
  const std::string_view text = typed.View();
  std::size_t start = text.empty() ? 0 : text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  typed.Resize(start);
}

}  // namespace

// `console_` is bound to the object `ownedConsole_` holds, so `ownedConsole_` must stay declared
// before it: members are initialized in declaration order.
ConsolePrompts::ConsolePrompts(TextWriter& output, bool yes)
    : output_(output), yes_(yes), ownedConsole_(std::make_unique<TerminalConsole>()), console_(*ownedConsole_) {}

ConsolePrompts::ConsolePrompts(TextWriter& output, bool yes, IConsole& console)
    : output_(output), yes_(yes), console_(console) {}

ConsolePrompts::~ConsolePrompts() = default;

Task<bool> ConsolePrompts::ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                            std::stop_token cancellation) {
  const PromptTexts& texts = PromptTexts::For(request.Language());
  output_.WriteLine(texts.Title);
  output_.WriteLine(texts.FormatInstruction(request.Origin()));
  output_.WriteLine(texts.ConfirmationBody(request));

  // Decided after the texts are written, so the output shows what was confirmed even when nobody
  // is asked.
  if (yes_) {
    output_.WriteLine("--yes: confirmado sem perguntar.");
    return Task<bool>::FromResult(true);
  }
  if (console_.IsInputRedirected()) {
    output_.WriteLine("Sem terminal para confirmar: use --yes para confirmar sem perguntar.");
    return Task<bool>::FromResult(false);
  }

  output_.Write(texts.SignButton + "? [s/N] ");
  // Last look at the token. A canceled task lets the caller tell an interrupted run from a user
  // who answered no.
  if (cancellation.stop_requested()) {
    TaskCompletionSource<bool> canceled;
    canceled.TrySetCanceled();
    return canceled.GetTask();
  }
  // Once the read has begun it waits for a whole line or the end of input.
  const std::optional<std::string> line = console_.ReadLine();
  // End of input gives no line and a bare Enter gives an empty one; both are no, matching the
  // capital N of the prompt.
  return Task<bool>::FromResult(line.has_value() && IsYes(Core::Runtime::Text::TrimWhiteSpace(*line)));
}

Task<std::optional<std::string>> ConsolePrompts::PickCertificateFileAsync(std::optional<std::string> /*language*/,
                                                                          std::stop_token /*cancellation*/) {
  return Task<std::optional<std::string>>::FromResult(std::nullopt);
}

Task<std::optional<SecureBuffer>> ConsolePrompts::AskPasswordAsync(const Core::Prompts::PasswordRequest& request,
                                                                   std::stop_token /*cancellation*/) {
  return Task<std::optional<SecureBuffer>>::FromResult(
      ReadPasswordFromConsole(console_, "Password de " + request.FileName() + ": "));
}

std::optional<SecureBuffer> ConsolePrompts::ReadPasswordFromConsole(std::string_view prompt) {
  TerminalConsole console;
  return ReadPasswordFromConsole(console, prompt);
}

// No value means nobody could be asked, while an empty buffer means an empty password was entered;
// callers must keep the two apart.
std::optional<SecureBuffer> ConsolePrompts::ReadPasswordFromConsole(IConsole& console, std::string_view prompt) {
  if (console.IsInputRedirected()) {
    return std::nullopt;
  }
  SecureBuffer typed;
  {
    // The terminal stops echoing before the prompt appears, so nothing typed after it shows.
    const std::unique_ptr<IHiddenKeyInput> keys = console.BeginHiddenInput();
    console.Error().Write(prompt);
    for (;;) {
      const ConsoleKey key = keys->ReadKey();
      // End of input finishes like Enter, and whatever was typed so far is returned.
      if (key.Key == ConsoleKey::Kind::Enter || key.Key == ConsoleKey::Kind::EndOfInput) {
        break;
      }
      if (key.Key == ConsoleKey::Kind::Backspace) {
        RemoveLastCharacter(typed);
      } else if (!IsControl(key.Character)) {
        typed.AppendCodePoint(key.Character);
      }
    }
  }
  // Enter was not echoed, so the line break is written here, once the closed block has destroyed
  // `keys` and given the terminal back.
  console.Error().Write("\n");
  return typed;
}

}  // namespace Zentravo::Kovra::Cli
