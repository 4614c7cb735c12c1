#include "core/prompts/safe_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/text.hpp"
#include "tests/fixtures/ill_formed_text.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Prompts;
using Zentravo::Kovra::Core::Runtime::Text::AppendUtf8;
using Zentravo::Kovra::Core::Runtime::Text::Utf16Length;

std::string Utf8(char32_t codePoint) {
  std::string text;
  AppendUtf8(text, codePoint);
  return text;
}

struct UnitCase {
  char16_t Unit;
  bool Unsafe;
};

// The edges of every unsafe range, and the safe neighbours on either side.
const std::vector<UnitCase> UnitCases = {
    {u'\u0000', true},  {u'\u0009', true},  {u'\u000A', true},  {u'\u000D', true},  {u'\u001F', true},
    {u'\u0020', false}, {u'\u007E', false}, {u'\u007F', true},  {u'\u0080', true},  {u'\u0085', true},
    {u'\u009F', true},  {u'\u00A0', false}, {u'\u061B', false}, {u'\u061C', true},  {u'\u061D', false},
    {u'\u200B', false}, {u'\u200D', false}, {u'\u200E', true},  {u'\u200F', true},  {u'\u2010', false},
    {u'\u2027', false}, {u'\u2028', true},  {u'\u2029', true},  {u'\u202A', true},  {u'\u202E', true},
    {u'\u202F', false}, {u'\u2065', false}, {u'\u2066', true},  {u'\u2069', true},  {u'\u206A', false},
    {u'\uFEFF', false}, {u'\uFFFD', false}, {char16_t{0xD83D}, false}, {char16_t{0xDE00}, false},
};

TEST(SafeTextTest, ClassifiesUnits) {
  for (const auto& c : UnitCases) {
    EXPECT_EQ(SafeText::IsUnsafe(c.Unit), c.Unsafe) << std::hex << static_cast<unsigned>(c.Unit);
  }
}

TEST(SafeTextTest, ContainsUnsafeAgreesWithTheUnitTestInsideAText) {
  for (const auto& c : UnitCases) {
    if (c.Unit >= 0xD800 && c.Unit <= 0xDFFF) {
      continue;  // a lone surrogate is not text
    }
    const std::string text = "Contrato " + Utf8(c.Unit) + " final.pdf";
    EXPECT_EQ(SafeText::ContainsUnsafe(text), c.Unsafe) << std::hex << static_cast<unsigned>(c.Unit);
  }
}

TEST(SafeTextTest, CharactersBeyondTheBasicPlaneAreSafe) {
  // U+1F600 and U+E0001 (a tag character) are surrogate pairs in UTF-16; neither half is unsafe.
  const std::string text = "ok \xF0\x9F\x98\x80 " + Utf8(U'\U000E0001');
  EXPECT_FALSE(SafeText::ContainsUnsafe(text));
  EXPECT_EQ(SafeText::Sanitize(text), text);
}

TEST(SafeTextTest, SanitizeReplacesEachUnsafeCharacterAndKeepsTheLength) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string rlo = Utf8(U'\u202E');
  const std::string input = "fatura" + rlo + "fdp.exe\nlinha";
  const std::string sanitized = SafeText::Sanitize(input);
  EXPECT_EQ(sanitized, "fatura" + replacement + "fdp.exe" + replacement + "linha");
  EXPECT_EQ(Utf16Length(sanitized), Utf16Length(input));
  EXPECT_FALSE(SafeText::ContainsUnsafe(sanitized));

  // One-byte, two-byte and three-byte unsafe characters all become one U+FFFD.
  EXPECT_EQ(SafeText::Sanitize("\t" + Utf8(U'\u0085') + Utf8(U'\u2029')), replacement + replacement + replacement);
}

TEST(SafeTextTest, SanitizeOfSafeTextGivesAnEqualText) {
  for (const std::string text : {"", "Relat\xC3\xB3rio anual 2024.pdf", "a\xE2\x80\x8B" "b", "\xEF\xBB\xBFx"}) {
    EXPECT_EQ(SafeText::Sanitize(text), text);
    EXPECT_FALSE(SafeText::ContainsUnsafe(text));
  }
}

TEST(SafeTextTest, MalformedUtf8IsUnsafeAndEachMaximalSubpartBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string Input;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"a\x80z", "a" + r + "z"},                  // stray continuation byte
      {"a\xC3", "a" + r},                         // truncated at the end
      {"\xE2\x80z", r + "z"},                     // truncated three-byte form: one replacement
      {"\xF0\x9F\x98z", r + "z"},                 // truncated four-byte form: one replacement
      {"\xC0\xAF", r + r},                        // overlong: no valid prefix, two lone bytes
      {"\xE0\x80\xAF", r + r + r},                // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
      {"\xFF\xFE", r + r},                        // bytes that never occur in UTF-8
      {"\xE2\x80\xAE\xE2\x80", r + r},            // an override, then a truncated sequence
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SafeText::ContainsUnsafe(c.Input)) << testing::PrintToString(c.Input);
    EXPECT_EQ(SafeText::Sanitize(c.Input), c.Expected) << testing::PrintToString(c.Input);
  }
}

TEST(SafeTextTest, IllFormedBytesAreReplacedOncePerMaximalSubpart) {
  for (const auto& c : Zentravo::Kovra::Tests::Fixtures::IllFormedUtf8Cases()) {
    const std::string expected = Zentravo::Kovra::Tests::Fixtures::WithReplacements(c.PerSubpart);
    EXPECT_EQ(SafeText::Sanitize(c.Input), expected) << testing::PrintToString(c.Input);
    EXPECT_EQ(SafeText::ContainsUnsafe(c.Input), expected != c.Input) << testing::PrintToString(c.Input);
  }
}

}  // namespace
