#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/cli/console/console.hpp"
#include "app/cli/console/text_writer.hpp"

namespace Zentravo::Kovra::Cli::Testing {

// A console whose lines and keys are given by the test. It records how it was used: the
// lines read, whether hidden input is on (it is switched off again when the input object
// goes, as a terminal's mode is restored) and what went to standard error.
class ScriptedConsole final : public IConsole {
 public:
  explicit ScriptedConsole(bool redirected = false) : redirected_(redirected) {}

  // Lines handed out by ReadLine, in order; end of input after the last.
  std::deque<std::string> Lines;
  // Keys handed out by ReadKey, in order; EndOfInput after the last.
  std::deque<ConsoleKey> Keys;
  // When set, ReadKey calls it instead of handing out a key (to fail in the middle).
  std::function<ConsoleKey()> OnReadKey;

  int LinesRead = 0;
  int HiddenInputsBegun = 0;
  bool HiddenInputActive = false;
  // Whether hidden input was on when the first thing was written to standard error.
  std::optional<bool> HiddenWhenPromptWritten;

  [[nodiscard]] bool IsInputRedirected() const override { return redirected_; }

  [[nodiscard]] std::optional<std::string> ReadLine() override {
    ++LinesRead;
    if (Lines.empty()) {
      return std::nullopt;
    }
    std::string line = std::move(Lines.front());
    Lines.pop_front();
    return line;
  }

  [[nodiscard]] std::unique_ptr<IHiddenKeyInput> BeginHiddenInput() override {
    ++HiddenInputsBegun;
    HiddenInputActive = true;
    return std::make_unique<HiddenInput>(*this);
  }

  [[nodiscard]] TextWriter& Error() override { return error_; }
  [[nodiscard]] const std::string& ErrorText() const { return error_.Text(); }

 private:
  class HiddenInput final : public IHiddenKeyInput {
   public:
    explicit HiddenInput(ScriptedConsole& console) : console_(console) {}
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() override { console_.HiddenInputActive = false; }

    [[nodiscard]] ConsoleKey ReadKey() override {
      if (console_.OnReadKey) {
        return console_.OnReadKey();
      }
      if (console_.Keys.empty()) {
        return ConsoleKey{ConsoleKey::Kind::EndOfInput};
      }
      const ConsoleKey key = console_.Keys.front();
      console_.Keys.pop_front();
      return key;
    }

   private:
    ScriptedConsole& console_;
  };

  class ErrorWriter final : public TextWriter {
   public:
    explicit ErrorWriter(ScriptedConsole& console) : console_(console) {}
    void Write(std::string_view text) override {
      if (!console_.HiddenWhenPromptWritten) {
        console_.HiddenWhenPromptWritten = console_.HiddenInputActive;
      }
      text_.append(text);
    }
    [[nodiscard]] const std::string& Text() const { return text_; }

   private:
    ScriptedConsole& console_;
    std::string text_;
  };

  bool redirected_;
  ErrorWriter error_{*this};
};

// Key presses for scripts.
inline ConsoleKey Char(char32_t character) { return ConsoleKey{ConsoleKey::Kind::Character, character}; }
inline ConsoleKey Enter() { return ConsoleKey{ConsoleKey::Kind::Enter}; }
inline ConsoleKey Backspace() { return ConsoleKey{ConsoleKey::Kind::Backspace}; }

}  // namespace Zentravo::Kovra::Cli::Testing
