#include "core/prompts/safe_text.hpp"

#include <cstddef>
#include <cstdint>

#include "core/runtime/text.hpp"

// Bytes that are not valid UTF-8 cannot be shown as they are either: each maximal
// ill-formed subsequence (the longest prefix of a well-formed sequence, or one lone byte)
// counts as one unsafe character, so ContainsUnsafe is true for such a text and Sanitize
// replaces every such subsequence by a single U+FFFD, as UTF-8 decoders recommend. For
// valid UTF-8, the result has exactly as many UTF-16 units as the input.
namespace Zentravo::Kovra::Core::Prompts::SafeText {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The length of the maximal ill-formed subsequence that starts at `position`, where
// Text::DecodeNext has just refused a sequence.
std::size_t IllFormedLength(std::string_view text, std::size_t position) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(position);
  std::size_t length = 0;
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      secondLow = 0xA0;  // shorter forms are overlong
    } else if (lead == 0xED) {
      secondHigh = 0x9F;  // above are the surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      secondLow = 0x90;
    } else if (lead == 0xF4) {
      secondHigh = 0x8F;  // above U+10FFFF
    }
  } else {
    return 1;  // a stray continuation byte, or a byte that never starts a sequence
  }
  std::size_t taken = 1;
  while (taken < length && position + taken < text.size()) {
    const std::uint8_t next = byte(position + taken);
    const std::uint8_t low = taken == 1 ? secondLow : std::uint8_t{0x80};
    const std::uint8_t high = taken == 1 ? secondHigh : std::uint8_t{0xBF};
    if (next < low || next > high) {
      break;
    }
    ++taken;
  }
  return taken;
}

bool IsUnsafeCodePoint(char32_t codePoint) noexcept {
  return codePoint <= 0xFFFF && IsUnsafe(static_cast<char16_t>(codePoint));
}

}  // namespace

bool IsUnsafe(char16_t unit) noexcept {
  return unit <= 0x001F                       // C0 controls, tab and line feed included
         || (unit >= 0x007F && unit <= 0x009F)  // DEL and the C1 controls
         || unit == 0x061C                      // Arabic letter mark
         || unit == 0x200E || unit == 0x200F    // left-to-right and right-to-left marks
         || (unit >= 0x202A && unit <= 0x202E)  // embeddings, pop, overrides
         || (unit >= 0x2066 && unit <= 0x2069)  // isolates and their pop
         || unit == 0x2028 || unit == 0x2029;   // line and paragraph separators
}

bool ContainsUnsafe(std::string_view text) noexcept {
  std::size_t position = 0;
  while (position < text.size()) {
    const auto codePoint = Runtime::Text::DecodeNext(text, position);
    if (!codePoint || IsUnsafeCodePoint(*codePoint)) {
      return true;
    }
  }
  return false;
}

std::string Sanitize(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const auto codePoint = Runtime::Text::DecodeNext(text, position);
    if (!codePoint) {
      position += IllFormedLength(text, start);
      safe += ReplacementCharacter;
    } else if (IsUnsafeCodePoint(*codePoint)) {
      safe += ReplacementCharacter;
    } else {
      safe.append(text, start, position - start);
    }
  }
  return safe;
}

}  // namespace Zentravo::Kovra::Core::Prompts::SafeText
