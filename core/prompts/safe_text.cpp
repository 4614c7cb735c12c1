#include "core/prompts/safe_text.hpp"

#include <cstddef>

#include "core/runtime/text.hpp"

// Bytes that are not valid UTF-8 cannot be shown as they are either: each maximal
// ill-formed subsequence (the longest prefix of a well-formed sequence, or one lone byte)
// counts as one unsafe character, so ContainsUnsafe is true for such a text and Sanitize
// replaces every such subsequence by a single U+FFFD, as UTF-8 decoders recommend. For
// valid UTF-8, the result has exactly as many UTF-16 units as the input.
namespace Zentravo::Kovra::Core::Prompts::SafeText {

namespace {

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
    const Runtime::Text::Utf8Sequence sequence = Runtime::Text::DecodeSequence(text.substr(position));
    if (sequence.Status == Runtime::Text::Utf8Status::WellFormed && !IsUnsafeCodePoint(sequence.CodePoint)) {
      safe.append(text.substr(position, sequence.Length));
    } else {
      safe += Runtime::Text::ReplacementCharacter;
    }
    position += sequence.Length;
  }
  return safe;
}

}  // namespace Zentravo::Kovra::Core::Prompts::SafeText
