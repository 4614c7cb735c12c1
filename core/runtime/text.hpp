#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Texts are std::string holding UTF-8. These helpers give the UTF-16 view that lengths
// and character classes of the protocol are defined in.
namespace Zentravo::Kovra::Core::Runtime::Text {

// Decodes the code point that starts at `position` and advances past it. Yields nothing
// (and leaves `position` unchanged) for bytes that are not well-formed UTF-8: overlong
// forms, surrogates, values above U+10FFFF, truncated or stray continuation bytes.
[[nodiscard]] std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& position) noexcept;

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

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

// Appends the UTF-8 form of a code point (which must not be a surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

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

}  // namespace Zentravo::Kovra::Core::Runtime::Text
