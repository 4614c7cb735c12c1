#include "core/runtime/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/fixtures/ill_formed_text.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime::Text;
using Zentravo::Kovra::Tests::Fixtures::WithReplacements;

struct SequenceCase {
  std::string Bytes;
  Utf8Status Status;
  std::size_t Length;
  char32_t CodePoint;
};

constexpr Utf8Status Well = Utf8Status::WellFormed;
constexpr Utf8Status Ill = Utf8Status::IllFormed;
constexpr Utf8Status Cut = Utf8Status::Truncated;

// Only the first sequence counts: every case but the empty one ends in "z", which no
// sequence takes.
const std::vector<SequenceCase> SequenceCases = {
    {"", Cut, 0, 0},
    // The first and last code point of each length.
    {std::string("\0z", 2), Well, 1, U'\0'},
    {"\x7Fz", Well, 1, U'\x7F'},
    {"\xC2\x80z", Well, 2, U'\u0080'},
    {"\xDF\xBFz", Well, 2, U'\u07FF'},
    {"\xE0\xA0\x80z", Well, 3, U'\u0800'},
    {"\xEF\xBF\xBFz", Well, 3, U'\uFFFF'},
    {"\xF0\x90\x80\x80z", Well, 4, U'\U00010000'},
    {"\xF4\x8F\xBF\xBFz", Well, 4, U'\U0010FFFF'},
    // Around the surrogates, and a character in each middle range.
    {"\xED\x9F\xBFz", Well, 3, U'\uD7FF'},
    {"\xEE\x80\x80z", Well, 3, U'\uE000'},
    {"\xE2\x82\xACz", Well, 3, U'\u20AC'},
    {"\xF3\xBF\xBF\xBFz", Well, 4, U'\U000FFFFF'},
    // Continuation bytes alone, and bytes that begin nothing.
    {"\x80z", Ill, 1, 0},
    {"\xBFz", Ill, 1, 0},
    {"\xF5\x80\x80\x80z", Ill, 1, 0},
    {"\xFFz", Ill, 1, 0},
    // Overlong forms: the lead byte or the second byte gives them away.
    {"\xC0\x80z", Ill, 1, 0},
    {"\xC1\xBFz", Ill, 1, 0},
    {"\xE0\x9F\xBFz", Ill, 1, 0},
    {"\xF0\x8F\xBF\xBFz", Ill, 1, 0},
    // Surrogates, and values above U+10FFFF.
    {"\xED\xA0\x80z", Ill, 1, 0},
    {"\xED\xBF\xBFz", Ill, 1, 0},
    {"\xF4\x90\x80\x80z", Ill, 1, 0},
    // A byte that cannot go on: the subpart is what came before it.
    {"\xC3z", Ill, 1, 0},
    {"\xE2\x82z", Ill, 2, 0},
    {"\xF0\x9F\x98z", Ill, 3, 0},
    {"\xE2\xC3\xA9", Ill, 1, 0},
    {"\xF4\x8F\xC0", Ill, 2, 0},
    // Cut short by the end of the bytes, at every length.
    {"\xC3", Cut, 1, 0},
    {"\xE2", Cut, 1, 0},
    {"\xE2\x82", Cut, 2, 0},
    {"\xF0", Cut, 1, 0},
    {"\xF0\x9F", Cut, 2, 0},
    {"\xF0\x9F\x98", Cut, 3, 0},
    {"\xF4\x8F\xBF", Cut, 3, 0},
};

TEST(TextTest, DecodesTheFirstSequence) {
  for (const SequenceCase& c : SequenceCases) {
    const Utf8Sequence sequence = DecodeSequence(c.Bytes);
    EXPECT_EQ(sequence.Status, c.Status) << testing::PrintToString(c.Bytes);
    EXPECT_EQ(sequence.Length, c.Length) << testing::PrintToString(c.Bytes);
    EXPECT_EQ(sequence.CodePoint, c.CodePoint) << testing::PrintToString(c.Bytes);
  }
}

// Bytes that arrive one at a time: every start of a well-formed sequence is truncated, then
// the whole one is well-formed.
TEST(TextTest, AWellFormedSequenceIsTruncatedUntilItsLastByte) {
  for (const std::string_view bytes : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x91"}) {
    for (std::size_t length = 1; length < bytes.size(); ++length) {
      const Utf8Sequence start = DecodeSequence(bytes.substr(0, length));
      EXPECT_EQ(start.Status, Utf8Status::Truncated) << testing::PrintToString(bytes) << " " << length;
      EXPECT_EQ(start.Length, length);
    }
    EXPECT_EQ(DecodeSequence(bytes).Status, Utf8Status::WellFormed);
  }
}

TEST(TextTest, ReplacesPerSubpartOrPerByte) {
  for (const auto& c : Zentravo::Kovra::Tests::Fixtures::IllFormedUtf8Cases()) {
    for (const Replacement replacement : {Replacement::PerSubpart, Replacement::PerByte}) {
      std::string text;
      std::size_t pieces = 0;
      ForEachReplacedPiece(c.Input, replacement, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        text.append(piece);
        ++pieces;
      });
      EXPECT_EQ(text, WithReplacements(replacement == Replacement::PerSubpart ? c.PerSubpart : c.PerByte))
          << testing::PrintToString(c.Input);
      EXPECT_EQ(IsValidUtf8(c.Input), text == c.Input);
      if (text == c.Input) {
        EXPECT_EQ(pieces, 1u);  // valid bytes are handed on whole
      }
    }
  }
}

TEST(TextTest, DecodesUtf16InEitherByteOrder) {
  for (const auto& c : Zentravo::Kovra::Tests::Fixtures::IllFormedUtf16Cases()) {
    for (const bool bigEndian : {false, true}) {
      std::string text;
      ForEachUtf16CodePoint(bigEndian ? Zentravo::Kovra::Tests::Fixtures::BigEndian(c.LittleEndian) : c.LittleEndian,
                            bigEndian, [&text](char32_t codePoint) { AppendUtf8(text, codePoint); });
      EXPECT_EQ(text, WithReplacements(c.PerUnit)) << testing::PrintToString(c.LittleEndian) << bigEndian;
    }
  }
}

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

TEST(TextTest, EscapesMarkupForContentOrForAnAttribute) {
  struct Case {
    std::string Text;
    std::string Content;
    std::string Attribute;
  };
  const std::vector<Case> cases{
      {"", "", ""},
      {"A & B <final>.pdf", "A &amp; B &lt;final&gt;.pdf", "A &amp; B &lt;final&gt;.pdf"},
      {"&lt;&amp;", "&amp;lt;&amp;amp;", "&amp;lt;&amp;amp;"},  // entities already there are text
      {"\"a\" 'b'", "\"a\" 'b'", "&quot;a&quot; &apos;b&apos;"},
      {"\xC3\xA7\n\t{0}\\/", "\xC3\xA7\n\t{0}\\/", "\xC3\xA7\n\t{0}\\/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeMarkup(c.Text, MarkupContext::Content), c.Content) << c.Text;
    EXPECT_EQ(EscapeMarkup(c.Text, MarkupContext::Attribute), c.Attribute) << c.Text;
  }
}

}  // namespace
