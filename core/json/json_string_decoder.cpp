/*
 * Decodes the raw contents of a JSON string, without its quotes, into UTF-8, or returns nothing at
 * the first fault. TryDecodeJsonString copies plain characters, checks multi-byte sequences with
 * DecodeNext and sends escapes to ShortEscape or UnicodeEscape. Those two differ in who moves on:
 * UnicodeEscape advances the shared position itself, while the caller steps over a short escape.
 */
#include "core/json/json_string_decoder.hpp"

#include <cstdint>

#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Core::Json {

namespace {

using Runtime::Text::IsHighSurrogate;
using Runtime::Text::IsLowSurrogate;

std::optional<char32_t> HexQuad(std::string_view raw, std::size_t position) noexcept {
  // The subtraction is unsigned, so `position` must not exceed raw.size(). Callers ensure this by
  // first finding the backslash and the u in front of it.
  if (raw.size() - position < 4) {
    return std::nullopt;
  }
  char32_t value = 0;
  for (std::size_t i = position; i < position + 4; ++i) {
    const char c = raw[i];
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit shifts in four bits: 00E9 goes through 0, 0, 0xE and ends as 0xE9.
    value = (value << 4) | digit;
  }
  return value;
}

// Decodes the \uXXXX escape at `position` (which points at the backslash), joining a
// surrogate pair written as two escapes; advances past what it used.
std::optional<char32_t> UnicodeEscape(std::string_view raw, std::size_t& position) noexcept {
  const auto unit = HexQuad(raw, position + 2);
  if (!unit) {
    return std::nullopt;
  }
  position += 6;
  // A low half is valid only after a high one, and that case is consumed further down, so one met
  // here is unpaired.
  if (IsLowSurrogate(*unit)) {
    return std::nullopt;
  }
  if (!IsHighSurrogate(*unit)) {
    return unit;
  }
  if (raw.size() - position < 2 || raw[position] != '\\' || raw[position + 1] != 'u') {
    return std::nullopt;
  }
  const auto low = HexQuad(raw, position + 2);
  if (!low || !IsLowSurrogate(*low)) {
    return std::nullopt;
  }
  position += 6;
  return Runtime::Text::CombineSurrogates(*unit, *low);
}

std::optional<char> ShortEscape(char c) noexcept {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> TryDecodeJsonString(std::string_view raw) {
  std::string text;
  // Decoding never lengthens the text, so one allocation is enough: a six-character escape gives
  // at most 3 bytes, a twelve-character pair gives 4 and a short escape gives 1.
  text.reserve(raw.size());
  std::size_t position = 0;
  while (position < raw.size()) {
    const auto byte = static_cast<std::uint8_t>(raw[position]);
    if (byte == '\\') {
      // A lone backslash at the end has no escape character to read.
      if (position + 1 >= raw.size()) {
        return std::nullopt;
      }
      if (raw[position + 1] == 'u') {
        const auto codePoint = UnicodeEscape(raw, position);
        if (!codePoint) {
          return std::nullopt;
        }
        Runtime::Text::AppendUtf8(text, *codePoint);
        continue;
      }
      const auto escaped = ShortEscape(raw[position + 1]);
      if (!escaped) {
        return std::nullopt;
      }
      text.push_back(*escaped);
      position += 2;
    } else if (byte < 0x20 || byte == '"') {
      return std::nullopt;
    } else if (byte < 0x80) {
      text.push_back(raw[position]);
      ++position;
    } else {
      const std::size_t start = position;
      if (!Runtime::Text::DecodeNext(raw, position)) {
        return std::nullopt;
      }
      // DecodeNext has moved `position` past the sequence, so its bytes are copied as they are,
      // with no need to encode them again.
      text.append(raw.substr(start, position - start));
    }
  }
  return text;
}

}  // namespace Zentravo::Kovra::Core::Json
