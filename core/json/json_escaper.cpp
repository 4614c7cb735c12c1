#include "core/json/json_escaper.hpp"

#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Core::Json {

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

void AppendUnitEscape(std::string& out, char32_t unit) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(digits[(unit >> shift) & 0xFu]);
  }
}

void AppendCodePoint(std::string& out, char32_t codePoint) {
  switch (codePoint) {
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"':
    case '&':
    case '\'':
    case '+':
    case '<':
    case '>':
    case '`': AppendUnitEscape(out, codePoint); return;
    default: break;
  }
  if (codePoint >= 0x20 && codePoint <= 0x7E) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint <= 0xFFFF) {
    AppendUnitEscape(out, codePoint);
  } else {
    const char32_t offset = codePoint - 0x10000;
    AppendUnitEscape(out, 0xD800 + (offset >> 10));
    AppendUnitEscape(out, 0xDC00 + (offset & 0x3FFu));
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, std::size_t maxSize) {
  out.push_back('"');
  std::size_t position = 0;
  while (position < text.size() && out.size() < maxSize) {
    if (const auto codePoint = Runtime::Text::DecodeNext(text, position)) {
      AppendCodePoint(out, *codePoint);
    } else {
      AppendUnitEscape(out, ReplacementCharacter);
      // Stepping over one byte keeps the loop moving and lets decoding resume at the next byte.
      ++position;
    }
  }
  out.push_back('"');
  // The last character's escape (at most 12 characters, a surrogate pair) may end past the limit.
  if (out.size() > maxSize) {
    out.resize(maxSize);
  }
}

}  // namespace Zentravo::Kovra::Core::Json
