#pragma once

#include <cstddef>
#include <optional>

#include "app/cli/console/console.hpp"
#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Cli {

// Turns the bytes a terminal sends in non-canonical mode into key presses: CR and LF are
// Enter, DEL and BS are Backspace (terminals differ in which one they send), UTF-8 sequences
// are one character each, and the escape sequences of keys without a character (arrows,
// function keys: ESC [ ..., ESC O x) are one key with U+0000.
//
// A key is decoded from the byte stream alone, however its bytes were split across reads:
// over a slow remote session the bytes of one key press can arrive apart. So ESC always
// begins a sequence, and the reader waits for the byte after it. When that byte cannot go
// on a sequence, the ESC was the Escape key on its own and the byte is the next key; a
// byte that cannot go on a sequence already begun (Enter, DEL, a control character, a
// non-ASCII byte) ends it there and is the next key too, so Enter is never swallowed. No
// timing is involved, which has one consequence: Escape pressed on its own and then "["
// or "O" reads as the start of a sequence.
//
// The bytes read may be a password: the buffer is wiped when the reader goes.
class TerminalKeyReader {
 public:
  // The longest escape sequence, ESC included. Keys send far fewer bytes; past this, the
  // sequence ends and the bytes after it are keys again, so endless input makes no one key.
  static constexpr std::size_t MaxEscapeSequenceBytes = 32;

  // Borrows `fd`, which the caller keeps open.
  explicit TerminalKeyReader(int fd);
  TerminalKeyReader(const TerminalKeyReader&) = delete;
  TerminalKeyReader& operator=(const TerminalKeyReader&) = delete;

  // Blocks for the next key. EINTR is retried; other read errors raise IOException.
  [[nodiscard]] ConsoleKey ReadKey();

 private:
  // The next byte, read from the descriptor when none is buffered; nothing at end of input.
  [[nodiscard]] std::optional<unsigned char> Peek();
  void Skip() noexcept { ++start_; }

  [[nodiscard]] ConsoleKey ReadEscape();
  [[nodiscard]] ConsoleKey ReadUtf8(unsigned char lead);

  int fd_;
  Core::Runtime::SecureBuffer buffer_{std::size_t{64}};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace Zentravo::Kovra::Cli
