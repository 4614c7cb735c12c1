#include "core/runtime/text.hpp"

#include <algorithm>
#include <cstdint>

namespace Zentravo::Kovra::Core::Runtime::Text {

Utf8Sequence DecodeSequence(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    return {Utf8Status::Truncated, 0, 0};
  }
  const auto at = [bytes](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
  const std::uint8_t lead = at(0);
  if (lead < 0x80) {
    return {Utf8Status::WellFormed, 1, lead};
  }
  // The range of the second byte is what rules out overlong forms (after E0 and F0),
  // surrogates (after ED) and values above U+10FFFF (after F4); later bytes are 80 to BF.
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {Utf8Status::IllFormed, 1, 0};  // a continuation byte, or one that begins nothing
  }
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t taken = 1; taken < length; ++taken) {
    if (taken == bytes.size()) {
      return {Utf8Status::Truncated, taken, 0};
    }
    const std::uint8_t next = at(taken);
    if (next < low || next > high) {
      return {Utf8Status::IllFormed, taken, 0};
    }
    value = (value << 6U) | (next & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {Utf8Status::WellFormed, length, value};
}

std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& position) noexcept {
  if (position >= text.size()) {
    return std::nullopt;
  }
  const Utf8Sequence sequence = DecodeSequence(text.substr(position));
  if (sequence.Status != Utf8Status::WellFormed) {
    return std::nullopt;
  }
  position += sequence.Length;
  return sequence.CodePoint;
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

Utf8Bytes EncodeUtf8(char32_t codePoint) noexcept {
  const auto cp = static_cast<std::uint32_t>(codePoint);
  Utf8Bytes encoded;
  encoded.Length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (encoded.Length == 1) {
    encoded.Bytes[0] = static_cast<char>(cp);
    return encoded;
  }
  // The lead byte carries the length in its high bits, each continuation byte six bits.
  constexpr std::uint32_t Leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  std::uint32_t rest = cp;
  for (std::size_t index = encoded.Length - 1; index > 0; --index) {
    encoded.Bytes[index] = static_cast<char>(0x80 | (rest & 0x3F));
    rest >>= 6;
  }
  encoded.Bytes[0] = static_cast<char>(Leads[encoded.Length] | rest);
  return encoded;
}

std::string EscapeMarkup(std::string_view text, MarkupContext context) {
  // One pass gives what replacing "&" first and then the others gives: no entity made here
  // is escaped again.
  const bool attribute = context == MarkupContext::Attribute;
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += attribute ? "&quot;" : "\""; break;
      case '\'': escaped += attribute ? "&apos;" : "'"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

}  // namespace Zentravo::Kovra::Core::Runtime::Text
