/*
 * Checks the UTF-8 helpers: validation, the length in UTF-16 units, encoding and decoding of
 * single code points, and trimming of white space. Inputs are spelled as byte escapes so that
 * malformed sequences can be written as exactly as valid ones.
 */
#include "core/runtime/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Zentravo::Kovra::Core::Runtime::Text;

TEST(TextTest, AcceptsWellFormedUtf8) {
  // Covers sequences of one to four bytes. The last is U+FFFF, a noncharacter that is still
  // well-formed.
  for (const std::string text : {"", "abc", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"}) {
    EXPECT_TRUE(IsValidUtf8(text)) << text;
  }
}

TEST(TextTest, RejectsMalformedUtf8) {
  const std::vector<std::string> bad = {
      "\x80",                  // stray continuation
      "\xC3",                  // truncated
      "\xC0\xAF",              // overlong slash
      "\xE0\x80\xAF",          // overlong
      "\xED\xA0\x80",          // encoded surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "a\xE2\x80",             // truncated at end
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(IsValidUtf8(text)) << testing::PrintToString(text);
  }
}

TEST(TextTest, CountsUtf16Units) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\xA9\xE2\x80\x94"), 2u);
  // A code point above U+FFFF needs a surrogate pair, so these four bytes count as two units. The
  // five bytes of the line before are two characters of one unit each.
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);
}

TEST(TextTest, AppendAndDecodeRoundTrip) {
  // The values span the encoded lengths from one byte to four, up to U+10FFFF, the highest there
  // is. Zero is included because it must become a real byte, not an empty string.
  for (const char32_t cp : {U'\0', U'A', U'\u00E9', U'\u2014', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string encoded;
    AppendUtf8(encoded, cp);
    std::size_t position = 0;
    const auto decoded = DecodeNext(encoded, position);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, cp);
    // DecodeNext moves the position past exactly the bytes it used.
    EXPECT_EQ(position, encoded.size());
  }
}

TEST(TextTest, ForEachCodePointVisitsInOrder) {
  std::u32string seen;
  ForEachCodePoint("a\xC3\xA9\xF0\x9F\x98\x80", [&](char32_t cp) { seen.push_back(cp); });
  EXPECT_EQ(seen, U"a\u00E9\U0001F600");
}

TEST(TextTest, TrimsUnicodeWhiteSpaceAndKeepsWhatIsNot) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"  \t\r\n", ""},
      {" a b ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},          // no-break and ideographic spaces
      {"\xC2\x85x\xE2\x80\xA8", "x"},          // NEL and the line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // zero-width space is no white space
      {" \xFF ", "\xFF"},                       // a stray byte is kept as a character
      {"\xC4\x85", "\xC4\x85"},                  // its last byte is not U+0085
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(TrimWhiteSpace(text), trimmed) << testing::PrintToString(text);
    // IsBlank must agree with trimming: a text is blank when nothing is left of it.
    EXPECT_EQ(IsBlank(text), trimmed.empty()) << testing::PrintToString(text);
  }
}

}  // namespace
