/*
 * Decodes, measures, trims and encodes UTF-8 one code point at a time. DecodeNext does the strict
 * checking and moves the position only on success, so validation can stop at the first failure and
 * trimming can step over a bad byte itself. Utf16Length and AppendUtf8 check nothing and rely on
 * valid input.
 */
#include "core/runtime/text.hpp"

#include <algorithm>
#include <cstdint>

namespace Zentravo::Kovra::Core::Runtime::Text {

std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& position) noexcept {
  if (position >= text.size()) {
    return std::nullopt;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return char32_t{lead};
  }
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs the chosen length; anything below it is an overlong form. The
  // bytes C0 80 decode to 0, which is under 0x80, and are refused.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - position < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t continuation = byte(position + i);
    if ((continuation & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    value = (value << 6) | (continuation & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  position += length;
  return value;
}

bool IsValidUtf8(std::string_view text) noexcept {
  std::size_t position = 0;
  while (position < text.size()) {
    if (!DecodeNext(text, position)) {
      return false;
    }
  }
  return true;
}

std::size_t Utf16Length(std::string_view validUtf8) noexcept {
  std::size_t units = 0;
  for (const char c : validUtf8) {
    const auto b = static_cast<std::uint8_t>(c);
    // Continuation bytes are skipped, so a sequence is counted once, at its lead byte.
    if ((b & 0xC0) != 0x80) {
      units += (b >= 0xF0) ? 2 : 1;  // a four-byte sequence is a surrogate pair
    }
  }
  return units;
}

std::string_view TrimWhiteSpace(std::string_view text) noexcept {
  // Starting with first at the size and end at zero means that empty or all-blank text leaves
  // first no smaller than end, which yields an empty view.
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const std::optional<char32_t> codePoint = DecodeNext(text, position);
    if (!codePoint) {
      // DecodeNext leaves the position alone on failure, so without this step the loop would never
      // end. The bad byte then counts as content and is kept.
      ++position;
    }
    if (!codePoint || !IsWhiteSpace(*codePoint)) {
      first = std::min(first, start);
      end = position;
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  const auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(v))); };
  const auto cp = static_cast<std::uint32_t>(codePoint);
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the top bits and the next byte the low six: 0xE9 becomes C3 A9.
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace Zentravo::Kovra::Core::Runtime::Text
