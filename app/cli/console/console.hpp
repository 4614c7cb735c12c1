#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/cli/console/text_writer.hpp"

namespace Zentravo::Kovra::Cli {

// One key press, as the hidden password input sees it.
struct ConsoleKey {
  enum class Kind {
    Character,  // any other key; see Character
    Enter,
    Backspace,
    EndOfInput,  // nothing more can be read
  };

  Kind Key = Kind::Character;
  // The key's character, control characters included (Tab is U+0009, Escape U+001B). A key
  // that produces no character (an arrow, a function key) gives U+0000.
  char32_t Character = U'\0';

  [[nodiscard]] bool operator==(const ConsoleKey&) const = default;
};

// Single key presses read without echo. For as long as it lives the terminal is in that
// mode; destroying it gives the terminal back exactly as it was.
class IHiddenKeyInput {
 public:
  virtual ~IHiddenKeyInput() = default;

  // Blocks until a key is pressed. Read errors pass through as IOException.
  [[nodiscard]] virtual ConsoleKey ReadKey() = 0;

 protected:
  IHiddenKeyInput() = default;
  IHiddenKeyInput(const IHiddenKeyInput&) = default;
  IHiddenKeyInput& operator=(const IHiddenKeyInput&) = default;
};

// The console the command line talks to the user through: standard input, which may be a
// terminal, and standard error for prompts.
class IConsole {
 public:
  virtual ~IConsole() = default;

  // True when standard input is not a terminal (a pipe, a file, /dev/null).
  [[nodiscard]] virtual bool IsInputRedirected() const = 0;

  // One line of standard input without its line break; nothing at end of input.
  [[nodiscard]] virtual std::optional<std::string> ReadLine() = 0;

  // Switches the terminal to single keys without echo until the result is destroyed.
  [[nodiscard]] virtual std::unique_ptr<IHiddenKeyInput> BeginHiddenInput() = 0;

  // Standard error.
  [[nodiscard]] virtual TextWriter& Error() = 0;

 protected:
  IConsole() = default;
  IConsole(const IConsole&) = default;
  IConsole& operator=(const IConsole&) = default;
};

}  // namespace Zentravo::Kovra::Cli
