/*
 * Pins down what a parsed JSON element answers once the reader has accepted the text. Each case
 * parses a short literal and then queries the element, so the checks split in two: the reader
 * judges syntax, while decoding, number conversion and kind checks happen when a value is asked
 * for. Misuse shows up as exceptions: a query of the wrong kind is an invalid operation, an index
 * past the end is out of range. Lifetime and equality of elements are covered at the end.
 */
#include "core/json/json_element.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json_reader.hpp"
#include "core/runtime/errors.hpp"

namespace {

using Zentravo::Kovra::Core::Json::JsonElement;
using Zentravo::Kovra::Core::Json::JsonKind;
using Zentravo::Kovra::Core::Json::JsonReader;
using Zentravo::Kovra::Core::Runtime::ArgumentOutOfRangeException;
using Zentravo::Kovra::Core::Runtime::InvalidOperationException;

std::string TextOf(std::string_view json) { return JsonReader::Parse(json).GetString(); }

TEST(JsonElementTest, TakingTheTextDecodesEscapesAndUtf8) {
  EXPECT_EQ(TextOf("\"plain\""), "plain");
  EXPECT_EQ(TextOf("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(TextOf("\"\\u00E9\\u00e9\""), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(TextOf("\"caf\xC3\xA9\""), "caf\xC3\xA9");
  EXPECT_EQ(TextOf("\"\\u20AC\""), "\xE2\x82\xAC");
  EXPECT_EQ(TextOf("\"\\uD83D\\uDE00\""), "\xF0\x9F\x98\x80");  // a surrogate pair joined
  // The expected text is built by count, because a plain "\0" literal would convert to an empty
  // string.
  EXPECT_EQ(TextOf("\"\\u0000\""), std::string(1, '\0'));
}

TEST(JsonElementTest, TakingTheTextOfInvalidUnicodeIsAnInvalidOperation) {
  const std::string invalid[] = {
      "\"\xFF\"",              // not UTF-8 at all
      "\"\xC3\x28\"",          // broken sequence
      "\"\xC0\xAF\"",          // overlong
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\\uD800\"",           // lone high surrogate
      "\"\\uDC00\"",           // lone low surrogate
      "\"\\uD800x\"",          // high surrogate followed by a character
      "\"\\uD800\\u0041\"",    // high surrogate followed by a non-surrogate escape
      "\"\\uDE00\\uD83D\"",    // a pair in the wrong order
  };
  for (const auto& json : invalid) {
    // Parsing stands outside the EXPECT_THROW on purpose: the reader has to accept these strings,
    // and only GetString may refuse them. A reader that threw here would fail the test.
    const JsonElement element = JsonReader::Parse(json);
    EXPECT_THROW((void)element.GetString(), InvalidOperationException) << json;
  }
}

TEST(JsonElementTest, NumbersKeepTheirTextAndAnswerTypedQueries) {
  struct Case {
    std::string json;
    std::optional<std::int64_t> integer;
    double value;
  };
  const Case cases[] = {
      {"42", 42, 42.0},
      {"-0", 0, -0.0},
      {"12.50", std::nullopt, 12.5},
      {"7.0", std::nullopt, 7.0},
      {"1e3", std::nullopt, 1000.0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
  };
  for (const auto& [json, integer, value] : cases) {
    const JsonElement element = JsonReader::Parse(json);
    EXPECT_EQ(element.NumberText(), json);
    // An integer is given only for plain integer text that fits. 7.0 and 1e3 are whole numbers in
    // value but still give nullopt, and 9223372036854775808, one above the largest int64, gives
    // nullopt while GetDouble still answers.
    EXPECT_EQ(element.TryGetInt64(), integer) << json;
    EXPECT_EQ(element.GetDouble(), value) << json;
  }
  // Numbers beyond the range of a double are not errors: 1e400 becomes infinity with its sign
  // kept, and 1e-400 becomes zero.
  EXPECT_EQ(JsonReader::Parse("1e400").GetDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(JsonReader::Parse("-1e400").GetDouble(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(JsonReader::Parse("1e-400").GetDouble(), 0.0);
  // The same two ends reached by digits alone, without an exponent: 400 zeros after the point make
  // 1e-401, and 400 nines fall just short of 1e400.
  EXPECT_EQ(JsonReader::Parse("0." + std::string(400, '0') + "1").GetDouble(), 0.0);
  EXPECT_EQ(JsonReader::Parse(std::string(400, '9')).GetDouble(), std::numeric_limits<double>::infinity());
}

TEST(JsonElementTest, QueriesOfTheWrongKindAreInvalidOperations) {
  const JsonElement number = JsonReader::Parse("1");
  EXPECT_THROW((void)number.GetString(), InvalidOperationException);
  EXPECT_THROW((void)number.Find("a"), InvalidOperationException);
  EXPECT_THROW((void)number.Size(), InvalidOperationException);
  EXPECT_THROW((void)JsonReader::Parse("\"1\"").NumberText(), InvalidOperationException);
  EXPECT_THROW((void)JsonReader::Parse("[]").Find("a"), InvalidOperationException);
  EXPECT_THROW((void)JsonReader::Parse("{}").Items(), InvalidOperationException);
  EXPECT_THROW((void)JsonReader::Parse("[]").Members(), InvalidOperationException);
  // Here the kind is right and the index is wrong: with one item the only valid index is 0, so 1
  // gives the range exception instead of the kind one.
  EXPECT_THROW((void)JsonReader::Parse("[1]").ItemAt(1), ArgumentOutOfRangeException);
  EXPECT_THROW((void)JsonReader::Parse("{\"a\":1}").MemberAt(1), ArgumentOutOfRangeException);
}

TEST(JsonElementTest, UndefinedIsTheEmptyElement) {
  const JsonElement undefined;
  EXPECT_EQ(undefined.Kind(), JsonKind::Undefined);
  EXPECT_EQ(undefined.RawText(), "");
  EXPECT_THROW((void)undefined.GetString(), InvalidOperationException);
  EXPECT_TRUE(JsonElement::DeepEquals(undefined, JsonElement()));
  // A missing value and a JSON null are different things, so they must not compare equal.
  EXPECT_FALSE(JsonElement::DeepEquals(undefined, JsonReader::Parse("null")));
}

TEST(JsonElementTest, ElementsOutliveTheirParentAndShareItsText) {
  JsonElement inner;
  {
    const JsonElement root = JsonReader::Parse("{\"a\":[\"kept\"]}");
    // The root dies at the closing brace below, so the assigned element has to keep the parsed
    // text alive by itself for GetString to work afterwards.
    inner = root.Find("a")->ItemAt(0);
  }
  EXPECT_EQ(inner.GetString(), "kept");
}

TEST(JsonElementTest, DeepEqualsComparesTokens) {
  const auto same = [](std::string_view a, std::string_view b) {
    return JsonElement::DeepEquals(JsonReader::Parse(a), JsonReader::Parse(b));
  };
  EXPECT_TRUE(same("{\"a\":[1,{\"b\":null}]}", " { \"a\" : [ 1 , { \"b\" : null } ] } "));
  EXPECT_FALSE(same("{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}"));  // order matters
  // Numbers compare by their text, so two spellings of one value count as different.
  EXPECT_FALSE(same("1.0", "1"));
  EXPECT_FALSE(same("\"A\"", "\"\\u0041\""));  // undecoded contents differ
  EXPECT_TRUE(same("{\"\\u0041\":1}", "{\"A\":1}"));  // names compare decoded
  EXPECT_FALSE(same("[1]", "[1,2]"));
  EXPECT_FALSE(same("true", "false"));
}

}  // namespace
