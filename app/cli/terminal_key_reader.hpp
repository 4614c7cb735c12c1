#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "app/cli/console.hpp"

namespace Zentravo::Kovra::Cli {

// Turns the bytes a terminal sends in non-canonical mode into key presses: CR and LF are
// Enter, DEL and BS are Backspace (terminals differ in which one they send), UTF-8 sequences
// are one character each, and the escape sequences of keys without a character (arrows,
// function keys: ESC [ ..., ESC O x) are one key with U+0000. A lone ESC is the Escape key.
//
// A terminal writes the bytes of one key press together, so an escape sequence is taken
// from the bytes that one read delivered; no timing is involved.
//
// The bytes read may be a password: the buffer is wiped when the reader goes.
class TerminalKeyReader {
 public:
  // Borrows `fd`, which the caller keeps open.
  explicit TerminalKeyReader(int fd) noexcept;
  TerminalKeyReader(const TerminalKeyReader&) = delete;
  TerminalKeyReader& operator=(const TerminalKeyReader&) = delete;
  ~TerminalKeyReader();

  // Blocks for the next key. EINTR is retried; other read errors raise IOException.
  [[nodiscard]] ConsoleKey ReadKey();

 private:
  // The next byte, read from the descriptor when none is buffered; nothing at end of input.
  [[nodiscard]] std::optional<unsigned char> Peek();
  // The next byte of the bytes already read, without reading; nothing when none is left.
  [[nodiscard]] std::optional<unsigned char> PeekBuffered() const noexcept;
  void Skip() noexcept { ++start_; }

  [[nodiscard]] ConsoleKey ReadEscape();
  [[nodiscard]] ConsoleKey ReadUtf8(unsigned char lead);

  int fd_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace Zentravo::Kovra::Cli
