#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Texts are std::string holding UTF-8. These helpers make such text of the bytes the program
// reads, and give the UTF-16 view that lengths and character classes of the protocol are
// defined in.
namespace Zentravo::Kovra::Core::Runtime::Text {

enum class Utf8Status : std::uint8_t {
  WellFormed,
  // A byte that begins no sequence, or the longest start of a well-formed sequence followed
  // by a byte that cannot go on with it: the maximal ill-formed subpart.
  IllFormed,
  // The bytes end inside a sequence that is well-formed so far: ill-formed in a whole text;
  // in a stream, the rest may still come.
  Truncated,
};

// The sequence that some bytes begin with: its Length in bytes (0 only for no bytes at all)
// and, when well-formed, its CodePoint. Overlong forms, surrogates and values above U+10FFFF
// are ill-formed.
struct Utf8Sequence {
  Utf8Status Status;
  std::size_t Length;
  char32_t CodePoint;
};

// The one UTF-8 decoder of the program; every reading of UTF-8 is built on it.
[[nodiscard]] Utf8Sequence DecodeSequence(std::string_view bytes) noexcept;

// Decodes the code point that starts at `position` and advances past it. Yields nothing
// (and leaves `position` unchanged) where the sequence there is not well-formed.
[[nodiscard]] std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& position) noexcept;

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// What stands in for bytes that are not well-formed: one U+FFFD for each maximal ill-formed
// subpart, as the Unicode Standard recommends, or one for each byte of it.
enum class Replacement : std::uint8_t { PerSubpart, PerByte };

// Hands `emit` the text of `bytes` in order, as string_views: each well-formed run as it
// stands and U+FFFD in place of what is not. Valid bytes are a single piece, themselves.
template <typename Emit>
void ForEachReplacedPiece(std::string_view bytes, Replacement replacement, Emit&& emit) {
  std::size_t runStart = 0;
  std::size_t position = 0;
  while (position < bytes.size()) {
    const Utf8Sequence sequence = DecodeSequence(bytes.substr(position));
    if (sequence.Status == Utf8Status::WellFormed) {
      position += sequence.Length;
      continue;
    }
    if (runStart < position) {
      emit(bytes.substr(runStart, position - runStart));
    }
    emit(ReplacementCharacter);
    position += replacement == Replacement::PerByte ? 1 : sequence.Length;
    runStart = position;
  }
  if (runStart < bytes.size()) {
    emit(bytes.substr(runStart));
  }
}

[[nodiscard]] constexpr bool IsHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }
[[nodiscard]] constexpr bool IsSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDFFF; }
[[nodiscard]] constexpr char32_t CombineSurrogates(char32_t high, char32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10U) + (low - 0xDC00);
}

// Calls `emit(codePoint)` for every code point of UTF-16 bytes in the given byte order, with
// U+FFFD for each surrogate that is not half of a pair and for an odd last byte.
template <typename Emit>
void ForEachUtf16CodePoint(std::string_view bytes, bool bigEndian, Emit&& emit) {
  const auto unitAt = [bytes, bigEndian](std::size_t index) {
    const auto first = static_cast<std::uint8_t>(bytes[index]);
    const auto second = static_cast<std::uint8_t>(bytes[index + 1]);
    return static_cast<char32_t>(bigEndian ? (first << 8U) | second : (second << 8U) | first);
  };
  std::size_t index = 0;
  for (; index + 2 <= bytes.size(); index += 2) {
    const char32_t unit = unitAt(index);
    if (IsHighSurrogate(unit) && index + 4 <= bytes.size() && IsLowSurrogate(unitAt(index + 2))) {
      emit(CombineSurrogates(unit, unitAt(index + 2)));
      index += 2;
    } else {
      emit(IsSurrogate(unit) ? U'\uFFFD' : unit);
    }
  }
  if (index < bytes.size()) {
    emit(U'\uFFFD');
  }
}

// Number of UTF-16 code units of a valid UTF-8 text (a code point above U+FFFF counts 2).
[[nodiscard]] std::size_t Utf16Length(std::string_view validUtf8) noexcept;

// White space as Unicode defines it: the space separators (Zs), the line and paragraph
// separators (Zl, Zp), U+0009 to U+000D and U+0085.
[[nodiscard]] constexpr bool IsWhiteSpace(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without the white space at both ends. A byte that is not well-formed UTF-8 counts
// as a character that is not white space.
[[nodiscard]] std::string_view TrimWhiteSpace(std::string_view text) noexcept;

// Whether the text is empty or only white space.
[[nodiscard]] inline bool IsBlank(std::string_view text) noexcept { return TrimWhiteSpace(text).empty(); }

// The UTF-8 form of a code point (which must not be a surrogate): its 1 to 4 bytes.
struct Utf8Bytes {
  std::array<char, 4> Bytes{};
  std::size_t Length = 0;

  [[nodiscard]] std::string_view View() const noexcept { return {Bytes.data(), Length}; }
};
[[nodiscard]] Utf8Bytes EncodeUtf8(char32_t codePoint) noexcept;

// Appends the UTF-8 form of a code point (which must not be a surrogate).
inline void AppendUtf8(std::string& out, char32_t codePoint) { out.append(EncodeUtf8(codePoint).View()); }

// Calls `visit(codePoint)` for every code point of a valid UTF-8 text, in order.
template <typename Visitor>
void ForEachCodePoint(std::string_view validUtf8, Visitor&& visit) {
  std::size_t position = 0;
  while (position < validUtf8.size()) {
    const auto codePoint = DecodeNext(validUtf8, position);
    if (!codePoint) {
      return;
    }
    visit(*codePoint);
  }
}

// Where escaped text goes in XML, or in Pango markup, which follows it: element content
// needs "&", "<" and ">" as entities; an attribute value also its quotation marks.
enum class MarkupContext : std::uint8_t { Content, Attribute };

// The text with those characters as "&amp;", "&lt;", "&gt;" (and "&quot;", "&apos;");
// every other byte stays as it is.
[[nodiscard]] std::string EscapeMarkup(std::string_view text, MarkupContext context);

}  // namespace Zentravo::Kovra::Core::Runtime::Text
