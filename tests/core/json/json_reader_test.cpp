/*
 * Fixes which texts the JSON reader accepts, what it says about those it refuses, and what the
 * resulting tree keeps. Failures are compared by message and byte offset, so both are part of the
 * contract. Two limits, on nesting depth and on the number of values, are tested at their exact
 * boundary and one step past it. The remaining cases look at the tree: order, kinds, each value's
 * own slice of the input, and lookup by decoded name.
 */
#include "core/json/json_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/errors.hpp"

namespace {

using Zentravo::Kovra::Core::Json::JsonElement;
using Zentravo::Kovra::Core::Json::JsonKind;
using Zentravo::Kovra::Core::Json::JsonReader;
using Zentravo::Kovra::Core::Runtime::ArgumentOutOfRangeException;
using Zentravo::Kovra::Core::Runtime::JsonException;
using Zentravo::Kovra::Core::Runtime::JsonValueLimitException;
using ::testing::HasSubstr;

// Writes all the openings before the closings, so 2 levels give [[]] and the bracket of level n
// stands at byte n - 1. The depth test relies on that to predict offsets.
std::string Nested(std::size_t levels, std::string_view open = "[", std::string_view close = "]") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) {
    text += open;
  }
  for (std::size_t i = 0; i < levels; ++i) {
    text += close;
  }
  return text;
}

// What the parse error of an input says (empty when the input is accepted).
std::string ParseError(std::string_view json, std::size_t maxDepth = JsonReader::DefaultMaxDepth) {
  // An empty result stands for acceptance, which works because a refusal carries a message. Only
  // JsonException is turned into text; an exception of another type leaves the helper and fails
  // the calling test.
  try {
    (void)JsonReader::Parse(json, maxDepth);
    return {};
  } catch (const JsonException& error) {
    return error.Message();
  }
}

TEST(JsonReaderTest, AcceptsEveryFormOfRfc8259) {
  // Includes the edges of the grammar: negative zero, signed exponents, whitespace of all four
  // kinds around a value, bare scalars as the whole text, and U+0000, which is allowed as an
  // escape though a raw control character is not.
  const std::string accepted[] = {
      "null", "true", "false", "0", "-0", "12", "-12.5", "1e3", "1E+3", "1.25e-3", "\"\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u00C9\"", "[]", "{}", " \t\r\n{ \"a\" : [ 1 , { } , [ ] ] }\n ",
      "\"caf\xC3\xA9\"", "\"\\u0000\"",
      "{\"A\":1,\"a\":2}",  // names differ in case only
  };
  for (const auto& json : accepted) {
    EXPECT_EQ(ParseError(json), "") << json;
  }
}

TEST(JsonReaderTest, RejectsEverythingElseNamingTheFaultAndTheOffset) {
  struct Case {
    std::string json;
    std::string message;
  };
  const Case rejected[] = {
      {"", "The input holds no JSON value at byte offset 0."},
      {"  ", "The input holds no JSON value at byte offset 2."},
      {"{} {}", "Unexpected content after the JSON value at byte offset 3."},
      {"[1,]", "A comma before ']' is not allowed at byte offset 3."},
      {"{\"a\":1 , }", "A comma before '}' is not allowed at byte offset 9."},
      {"// note\n{}", "Comments are not allowed at byte offset 0."},
      {"{\"a\":1/* note */}", "Comments are not allowed at byte offset 6."},
      {"01", "Invalid number '01'"},
      {"[-]", "Invalid number '-'"},
      {"1.", "Invalid number '1.'"},
      {".5", "Found '.' where a value is expected at byte offset 0."},
      {"1e", "Invalid number '1e'"},
      {"+1", "Found '+' where a value is expected"},
      {"[1 2]", "Found '2' where ',' or ']' is expected at byte offset 3."},
      {"{\"a\" 1}", "Found '1' where ':' is expected at byte offset 5."},
      {"{1:2}", "Found '1' where a member name is expected at byte offset 1."},
      {"{'a':1}", "Found ''' where a member name is expected"},
      {"tru", "Invalid literal"},
      {"True", "Found 'T' where a value is expected"},
      {"nul", "Invalid literal"},
      {"NaN", "Found 'N'"},
      {"[1", "The input ends where ',' or ']' is expected at byte offset 2."},
      {"{\"a\":", "The input ends where a value is expected at byte offset 5."},
      {"\"abc", "Unterminated string at byte offset 0."},
      {"[\"a\tb\"]", "A raw control character (U+0009) is not allowed in a string at byte offset 3."},
      {"{\"a\nb\":1}", "A raw control character (U+000A)"},
      {"\"\\x\"", "Invalid escape: 'x' after a backslash at byte offset 1."},
      {"\"\\u12G4\"", "Invalid escape: \\u needs four hexadecimal digits at byte offset 1."},
      {"\"\\u12\"", "Invalid escape: \\u needs four hexadecimal digits"},
      {"\"\\", "Unterminated string"},
      {"{\"a\":1,\"a\":2}", "Duplicate member name \"a\" at byte offset 7."},
      {"{\"a\":1,\"\\u0061\":2}", "Duplicate member name \"a\" at byte offset 7."},
      {"[{\"x\":{\"b\":1,\"c\":2,\"b\":3}}]", "Duplicate member name \"b\" at byte offset 19."},
      {"{\"\xFF\":1}", "The member name is not valid Unicode text at byte offset 1."},
      {"{\"\\uD800\":1}", "The member name is not valid Unicode text"},
      {"\xEF\xBB\xBF{}", "Found byte 0xEF where a value is expected at byte offset 0."},
  };
  for (const auto& [json, message] : rejected) {
    // Matching a substring lets a row leave out the offset, or the end of a message, where that is
    // not its point.
    EXPECT_THAT(ParseError(json), HasSubstr(message)) << json;
  }
}

TEST(JsonReaderTest, DepthIsCountedFromTheOutermostValue) {
  EXPECT_EQ(ParseError(Nested(64)), "");
  // Objects and arrays count alike: one object around 63 arrays is exactly 64 levels.
  EXPECT_EQ(ParseError("{\"a\":" + Nested(63) + "}"), "");
  // The 65th bracket is the one too many, and counting bytes from 0 it stands at 64.
  EXPECT_THAT(ParseError(Nested(65)), HasSubstr("The maximum depth of 64 is exceeded at byte offset 64."));
  EXPECT_EQ(ParseError("[1]", 1), "");
  EXPECT_THAT(ParseError("[[]]", 1), HasSubstr("The maximum depth of 1 is exceeded at byte offset 1."));
  // Scalars are not levels.
  EXPECT_EQ(ParseError("\"deep\"", 1), "");
}

TEST(JsonReaderTest, RefusesDepthLimitsItCannotHonour) {
  // A depth limit must lie between 1 and MaxSupportedDepth, both included. Anything else is
  // refused as a bad argument, even though the text "[]" itself is fine.
  EXPECT_THROW((void)JsonReader::Parse("[]", 0), ArgumentOutOfRangeException);
  EXPECT_THROW((void)JsonReader::Parse("[]", JsonReader::MaxSupportedDepth + 1), ArgumentOutOfRangeException);
  // The highest limit is also used in full: the reader has to get through that many nested arrays,
  // and the tree is destroyed again in the same statement.
  EXPECT_NO_THROW((void)JsonReader::Parse(Nested(JsonReader::MaxSupportedDepth), JsonReader::MaxSupportedDepth));
}

// Each tree, read with a limit of four values: the outcome, or the limit's message.
TEST(JsonReaderTest, AValueLimitCountsEveryValueAsItIsReached) {
  struct Case {
    std::string json;
    std::string message;  // empty: accepted
  };
  // Containers count as values, and they count when they open. In [0,0,0,0] the array is the first
  // value, so the last 0 is the fifth and is refused at byte 7. In [[[[0]]]] the four arrays use
  // up the limit and the 0 at byte 4 breaks it.
  const Case cases[] = {
      {"[0,0,0]", ""},                         // the array and its three items: the limit exactly
      {"{\"a\":0,\"b\":[],\"c\":{}}", ""},       // names are no values
      {"[[[0]]]", ""},                         // levels count once each
      {"[0,0,0,0]", "The limit of 4 values is exceeded at byte offset 7."},
      {"{\"a\":0,\"b\":[],\"c\":{},\"d\":null}", "The limit of 4 values is exceeded at byte offset 25."},
      {"[[[[0]]]]", "The limit of 4 values is exceeded at byte offset 4."},
      // Counted while reading: the fifth value ends the read before anything else of the text
      // is looked at.
      {"[0,0,0,0,0,0", "The limit of 4 values is exceeded at byte offset 7."},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    try {
      const JsonElement root = JsonReader::Parse(json, JsonReader::DefaultMaxDepth, 4);
      // Reached only when the read succeeded, so a row that expects a message fails here; the
      // catch below handles the opposite case.
      EXPECT_EQ(message, "");
      EXPECT_EQ(root.RawText(), json);
    } catch (const JsonValueLimitException& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
  // Without a limit, and for the one value a text always holds.
  EXPECT_EQ(JsonReader::Parse("[0,0,0,0]").Size(), 4u);
  EXPECT_EQ(JsonReader::Parse("[]", 1, 1).Size(), 0u);
  // With a limit of 1 the array itself uses the whole allowance, so its first item already exceeds
  // it.
  EXPECT_THROW((void)JsonReader::Parse("[0]", 1, 1), JsonValueLimitException);
  // Zero is refused as an argument, since no text could be accepted with it.
  EXPECT_THROW((void)JsonReader::Parse("[]", 1, 0), ArgumentOutOfRangeException);
}

TEST(JsonReaderTest, TreeKeepsOrderKindsAndEachValuesOwnText) {
  const JsonElement root = JsonReader::Parse(" { \"b\" : [ 1 , \"x\" ] , \"a\":{ \"c\" :null},\"d\":true } ");
  ASSERT_EQ(root.Kind(), JsonKind::Object);
  // Whitespace around the value is cut off, but whitespace inside it is kept exactly as received.
  EXPECT_EQ(root.RawText(), "{ \"b\" : [ 1 , \"x\" ] , \"a\":{ \"c\" :null},\"d\":true }");
  const auto members = root.Members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].Name, "b");
  EXPECT_EQ(members[1].Name, "a");
  EXPECT_EQ(members[2].Name, "d");
  EXPECT_EQ(members[0].Value.RawText(), "[ 1 , \"x\" ]");
  // Offsets count from the start of the whole input, not of the parent's text: with the leading
  // space, the array opens at byte 9.
  EXPECT_EQ(members[0].Value.Offset(), 9u);
  EXPECT_EQ(members[1].Value.RawText(), "{ \"c\" :null}");
  EXPECT_EQ(members[2].Value.Kind(), JsonKind::True);
  const auto items = members[0].Value.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Kind(), JsonKind::Number);
  EXPECT_EQ(items[1].RawText(), "\"x\"");

  // Re-reading a value's own text gives the same value, as if it had arrived alone.
  const JsonElement again = JsonReader::Parse(members[1].Value.RawText());
  EXPECT_TRUE(JsonElement::DeepEquals(again, members[1].Value));
  EXPECT_FALSE(JsonElement::DeepEquals(again, members[0].Value));
}

TEST(JsonReaderTest, FindsMembersByTheirExactDecodedName) {
  const JsonElement root = JsonReader::Parse("{\"origin\":1,\"\\u004Cang\":2}");
  EXPECT_TRUE(root.Find("origin").has_value());
  EXPECT_FALSE(root.Find("Origin").has_value());
  ASSERT_TRUE(root.Find("Lang").has_value());
  EXPECT_EQ(root.Find("Lang")->NumberText(), "2");
  EXPECT_FALSE(root.Find("lang").has_value());
}

TEST(JsonReaderTest, StringContentsAreNotCheckedForUtf8WhileReading) {
  // Invalid UTF-8 and a lone surrogate escape pass the reader; taking the text is what fails.
  const JsonElement root = JsonReader::Parse("[\"\xC3\x28\",\"\\uDC00\"]");
  // RawString gives what stands between the quotes without decoding it, which is why it can answer
  // for strings whose text can't be taken.
  EXPECT_EQ(root.ItemAt(0).RawString(), "\xC3\x28");
  EXPECT_EQ(root.ItemAt(1).RawString(), "\\uDC00");
}

TEST(JsonReaderTest, ReadsBytesLikeText) {
  const std::uint8_t bytes[] = {'[', '1', ']'};
  EXPECT_EQ(JsonReader::Parse(std::span<const std::uint8_t>(bytes)).Size(), 1u);
}

}  // namespace
