#include "app/cli/console/terminal_key_reader.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/wiping_allocator.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

constexpr unsigned char Escape = 0x1B;

ConsoleKey Key(ConsoleKey::Kind kind) { return ConsoleKey{kind, U'\0'}; }
ConsoleKey Character(char32_t character) { return ConsoleKey{ConsoleKey::Kind::Character, character}; }

// The bytes of one character as they come in, on the stack and wiped when they go.
struct KeyBytes {
  KeyBytes() = default;
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { Core::Runtime::Wipe(Bytes.data(), Bytes.size()); }

  [[nodiscard]] std::string_view View(std::size_t length) const noexcept { return {Bytes.data(), length}; }

  std::array<char, 4> Bytes{};
};

// Where an escape sequence stands, byte by byte. CSI is ESC [, parameter and intermediate
// bytes 0x20-0x3F, then one final byte 0x40-0x7E; SS3 is ESC O and a final byte, which older
// terminals precede with a modifier digit (ESC O 2 P); the Linux console writes its F1-F5 as
// ESC [ [ and one letter. Nothing is kept but the state and the length.
class EscapeSequence {
 public:
  enum class Step {
    Continue,  // the byte belongs to the sequence, which goes on
    Complete,  // the byte belongs to the sequence and ends it
    Refused,   // the byte is not part of the sequence: it is the next key
  };

  [[nodiscard]] Step Offer(unsigned char byte) noexcept {
    const Step step = Next(byte);
    if (step == Step::Refused) {
      return step;
    }
    ++length_;
    return step == Step::Continue && length_ == TerminalKeyReader::MaxEscapeSequenceBytes ? Step::Complete : step;
  }

  // True while nothing but the ESC has been taken: it is then the Escape key on its own.
  [[nodiscard]] bool IsBareEscape() const noexcept { return state_ == State::AfterEscape; }

 private:
  enum class State { AfterEscape, CsiStart, Body, LinuxConsoleKey };

  static bool IsParameterOrIntermediate(unsigned char byte) noexcept { return byte >= 0x20 && byte <= 0x3F; }
  static bool IsFinal(unsigned char byte) noexcept { return byte >= 0x40 && byte <= 0x7E; }

  Step Next(unsigned char byte) noexcept {
    switch (state_) {
      case State::AfterEscape:
        if (byte == '[') {
          state_ = State::CsiStart;
          return Step::Continue;
        }
        if (byte == 'O') {
          state_ = State::Body;
          return Step::Continue;
        }
        return Step::Refused;
      case State::CsiStart:
        if (byte == '[') {
          state_ = State::LinuxConsoleKey;
          return Step::Continue;
        }
        state_ = State::Body;
        return Body(byte);
      case State::Body:
        return Body(byte);
      case State::LinuxConsoleKey:
        return IsFinal(byte) ? Step::Complete : Step::Refused;
    }
    return Step::Refused;
  }

  static Step Body(unsigned char byte) noexcept {
    if (IsFinal(byte)) {
      return Step::Complete;
    }
    return IsParameterOrIntermediate(byte) ? Step::Continue : Step::Refused;
  }

  State state_ = State::AfterEscape;
  std::size_t length_ = 1;  // the ESC
};

}  // namespace

TerminalKeyReader::TerminalKeyReader(int fd) : fd_(fd) {}

std::optional<unsigned char> TerminalKeyReader::Peek() {
  if (start_ == end_) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got > 0) {
        start_ = 0;
        end_ = static_cast<std::size_t>(got);
        break;
      }
      if (got == 0) {
        return std::nullopt;
      }
      if (errno != EINTR) {
        throw Core::Runtime::IOException(std::string("Cannot read from the console: ") + std::strerror(errno));
      }
    }
  }
  return static_cast<unsigned char>(buffer_.data()[start_]);
}

ConsoleKey TerminalKeyReader::ReadKey() {
  const std::optional<unsigned char> first = Peek();
  if (!first) {
    return Key(ConsoleKey::Kind::EndOfInput);
  }
  Skip();
  const unsigned char byte = *first;
  if (byte == '\r' || byte == '\n') {
    return Key(ConsoleKey::Kind::Enter);
  }
  if (byte == 0x7F || byte == 0x08) {
    return Key(ConsoleKey::Kind::Backspace);
  }
  if (byte == Escape) {
    return ReadEscape();
  }
  if (byte < 0x80) {
    return Character(byte);
  }
  return ReadUtf8(byte);
}

ConsoleKey TerminalKeyReader::ReadEscape() {
  EscapeSequence sequence;
  for (;;) {
    // The rest of a sequence may come in a later read, so this waits for it.
    const std::optional<unsigned char> byte = Peek();
    if (!byte) {
      break;
    }
    const EscapeSequence::Step step = sequence.Offer(*byte);
    if (step == EscapeSequence::Step::Refused) {
      break;
    }
    Skip();
    if (step == EscapeSequence::Step::Complete) {
      break;
    }
  }
  return Character(sequence.IsBareEscape() ? char32_t{Escape} : U'\0');
}

ConsoleKey TerminalKeyReader::ReadUtf8(unsigned char lead) {
  using Core::Runtime::Text::Utf8Status;
  // They may be a password's: wiped however this ends.
  KeyBytes bytes;
  bytes.Bytes[0] = static_cast<char>(lead);
  Core::Runtime::Text::Utf8Sequence sequence = Core::Runtime::Text::DecodeSequence(bytes.View(1));
  // The rest of a character follows its first byte, so waiting for it is safe; a byte
  // that cannot continue the character is left for the next key.
  std::optional<unsigned char> byte;
  while (sequence.Status == Utf8Status::Truncated && (byte = Peek())) {
    bytes.Bytes[sequence.Length] = static_cast<char>(*byte);
    sequence = Core::Runtime::Text::DecodeSequence(bytes.View(sequence.Length + 1));
    if (sequence.Status != Utf8Status::IllFormed) {
      Skip();
    }
  }
  return Character(sequence.Status == Utf8Status::WellFormed ? sequence.CodePoint : U'\0');
}

}  // namespace Zentravo::Kovra::Cli
