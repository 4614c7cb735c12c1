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
