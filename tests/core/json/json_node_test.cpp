/*
 * Exercises the mutable JSON tree: parsing into it, building it by hand, editing it and writing it
 * back as text. Numbers keep their received spelling through a round trip, while strings are
 * decoded on the way in and escaped afresh on the way out. A tree can be made straight from text
 * or converted from the reader's immutable elements, and both routes have to agree on results and
 * on failures. Most checks compare the written text, which shows values, order and escaping at
 * once.
 */
#include "core/json/json_node.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json_reader.hpp"
#include "core/runtime/errors.hpp"

namespace {

using Zentravo::Kovra::Core::Json::JsonElement;
using Zentravo::Kovra::Core::Json::JsonFormat;
using Zentravo::Kovra::Core::Json::JsonNode;
using Zentravo::Kovra::Core::Json::JsonReader;
using Zentravo::Kovra::Core::Runtime::ArgumentException;
using Zentravo::Kovra::Core::Runtime::InvalidOperationException;
using Zentravo::Kovra::Core::Runtime::JsonException;
using Zentravo::Kovra::Core::Runtime::JsonValueLimitException;
using Zentravo::Kovra::Core::Runtime::TypeNameOf;

TEST(JsonNodeTest, NumbersAreEchoedExactlyAsReceived) {
  // Each member has a spelling that converting to a number and back could change: an exponent, a
  // trailing zero, a negative zero, a capital E with a plus sign, and 30 digits that fit no 64-bit
  // integer.
  const std::string json = "{\"a\":1e3,\"b\":12.50,\"c\":-0,\"d\":7,\"e\":1E+2,\"f\":123456789012345678901234567890}";
  EXPECT_EQ(JsonNode::Parse(json).ToJsonString(), json);
  const JsonNode node = JsonNode::Parse(json);
  EXPECT_EQ(node.Find("a")->NumberText(), "1e3");
  EXPECT_EQ(node.Find("a")->TryGetInt64(), std::nullopt);
  EXPECT_EQ(node.Find("a")->GetDouble(), 1000.0);
  EXPECT_EQ(node.Find("d")->TryGetInt64(), 7);
  EXPECT_EQ(node.Find("f")->TryGetInt64(), std::nullopt);
}

TEST(JsonNodeTest, ReadsAndWritesEveryKind) {
  const JsonNode node = JsonNode::Parse(" { \"s\" : \"caf\\u00e9 \\ud83d\\ude00\", \"t\":true, \"f\":false, \"n\":null, "
                                        "\"o\":{}, \"a\":[[],{\"x\":\"\"}] } ");
  EXPECT_EQ(node.Find("s")->GetString(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_TRUE(node.Find("t")->GetBoolean());
  EXPECT_FALSE(node.Find("f")->GetBoolean());
  EXPECT_TRUE(node.Find("n")->IsNull());
  // Find gives a null pointer for an absent name instead of throwing, and names are
  // case-sensitive: "s" exists, "S" does not.
  EXPECT_EQ(node.Find("missing"), nullptr);
  EXPECT_EQ(node.Find("S"), nullptr);
  EXPECT_EQ(node.ToJsonString(),
            "{\"s\":\"caf\\u00E9 \\uD83D\\uDE00\",\"t\":true,\"f\":false,\"n\":null,\"o\":{},\"a\":[[],{\"x\":\"\"}]}");
  EXPECT_EQ(JsonNode::Parse("{\"a\":[1]}").ToJsonString(JsonFormat::Indented), "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(JsonNodeTest, ParseFailuresAreTheReadersAndInvalidTextIsAnInvalidOperation) {
  EXPECT_THROW((void)JsonNode::Parse("{\"a\":1,\"a\":2}"), JsonException);
  EXPECT_THROW((void)JsonNode::Parse("[1,]"), JsonException);
  // The reader alone lets this byte pass. The tree stores decoded strings, so decoding, and with
  // it the failure, happens during Parse.
  EXPECT_THROW((void)JsonNode::Parse("[\"\xFF\"]"), InvalidOperationException);
  EXPECT_THROW((void)JsonNode::FromElement(JsonElement()), InvalidOperationException);
}

TEST(JsonNodeTest, ACopySharesNothingWithItsSource) {
  JsonNode original = JsonNode::Parse("{\"zones\":[{\"bounds\":{\"x\":1}}],\"name\":\"a\"}");
  JsonNode copy = original.DeepClone();
  ASSERT_EQ(copy, original);

  // The edits reach three places, a nested object, an array and a top-level member, so a copy that
  // shared any of these with its source would change the original's text below.
  copy.Find("zones")->Items()[0].Find("bounds")->Set("x", JsonNode::Number("2.5"));
  copy.Find("zones")->Add(JsonNode::Null());
  copy.Set("name", JsonNode::String("b"));

  EXPECT_EQ(original.ToJsonString(), "{\"zones\":[{\"bounds\":{\"x\":1}}],\"name\":\"a\"}");
  EXPECT_EQ(copy.ToJsonString(), "{\"zones\":[{\"bounds\":{\"x\":2.5}},null],\"name\":\"b\"}");
  EXPECT_NE(copy, original);
}

TEST(JsonNodeTest, BuildsBodiesInTheOrderGiven) {
  JsonNode body = JsonNode::Object();
  body.Set("provider", JsonNode::Number(std::int64_t{2}));
  body.Set("certificate", JsonNode::String("MIIB+/=="));
  // Set returns a reference to the node now stored in the body, so the Add on the next line
  // appears in the output. It is used before the next call to Set.
  JsonNode& chain = body.Set("chain", JsonNode::Array());
  chain.Add(JsonNode::String("x"));
  body.Set("provider", JsonNode::Number("3"));  // replaces in place
  body.Set("flag", JsonNode::Boolean(false));
  EXPECT_EQ(body.ToJsonString(), "{\"provider\":3,\"certificate\":\"MIIB\\u002B/==\",\"chain\":[\"x\"],\"flag\":false}");
  // Five calls to Set leave four members, because the second "provider" replaced the first and
  // kept its position at the front.
  ASSERT_EQ(body.Members().size(), 4u);
  EXPECT_EQ(body.Members()[0].Name, "provider");
}

TEST(JsonNodeTest, KindMismatchesAndBadNumbersAreRefused) {
  JsonNode text = JsonNode::String("x");
  EXPECT_THROW((void)text.NumberText(), InvalidOperationException);
  EXPECT_THROW((void)text.GetBoolean(), InvalidOperationException);
  EXPECT_THROW((void)text.Find("a"), InvalidOperationException);
  EXPECT_THROW(text.Set("a", JsonNode::Null()), InvalidOperationException);
  EXPECT_THROW(text.Add(JsonNode::Null()), InvalidOperationException);
  EXPECT_THROW((void)JsonNode::Object().Items(), InvalidOperationException);
  // The text is checked against the JSON number grammar when the node is made, so a malformed
  // number can't reach the written output.
  EXPECT_THROW((void)JsonNode::Number("NaN"), ArgumentException);
  EXPECT_THROW((void)JsonNode::Number("01"), ArgumentException);
}

TEST(JsonNodeTest, AgreesWithTheImmutableTree) {
  const std::string json = "[{\"a\":\"\\u0041\"},1.50,true,null,\"x\\ny\"]";
  const JsonNode node = JsonNode::FromElement(JsonReader::Parse(json));
  EXPECT_EQ(JsonNode::Parse(node.ToJsonString()), node);
  EXPECT_EQ(node.ToJsonString(), "[{\"a\":\"A\"},1.50,true,null,\"x\\ny\"]");
}

// What reading gives: the tree written back, or the failure's type and message.
template <typename Read>
std::string OutcomeOf(const Read& read) {
  // Success and failure both become one string, so a single comparison covers the tree, the
  // exception type and its message. Writing the tree is inside the try as well, so a failure there
  // would also count as the outcome.
  try {
    return read().ToJsonString();
  } catch (const std::exception& error) {
    return std::string(TypeNameOf(error)) + ": " + error.what();
  }
}

TEST(JsonNodeTest, ReadsStraightIntoTheSameTreeAndFailuresAsConvertingTheImmutableTree) {
  // Covers accepted trees and each stage that can fail: duplicate names, syntax, undecodable
  // strings, and nesting of 65 levels, one more than the default limit.
  const std::string texts[] = {
      " {\"b\":[1,\"x\",{}],\"a\":{\"c\":null,\"d\":[true,false]},\"e\":-1.5e3} ",
      "\"\\ud83d\\ude00 \\u00e9\\n\"",
      "[[],{},\"\",0]",
      "{\"a\":1,\"b\":2,\"a\":3}",
      "[1,]",
      "[\"\xFF\"]",
      "{\"a\":\"\\uDC00\"}",
      // A fault of syntax after a string that is no Unicode text is still a parse error.
      "[\"\xFF\",]",
      "[\"\\uD800\"] x",
      std::string(65, '[') + std::string(65, ']'),
  };
  for (const std::string& json : texts) {
    SCOPED_TRACE(json);
    EXPECT_EQ(OutcomeOf([&] { return JsonNode::Parse(json); }),
              OutcomeOf([&] { return JsonNode::FromElement(JsonReader::Parse(json)); }));
  }
  // Byte 2 is the undecodable one, yet the reported fault is the bracket at byte 5: [ is 0, the
  // quotes are 1 and 3, the comma is 4. The syntax error must win over the decoding error.
  EXPECT_EQ(OutcomeOf([] { return JsonNode::Parse("[\"\xFF\",]"); }),
            "JsonException: A comma before ']' is not allowed at byte offset 5.");
}

TEST(JsonNodeTest, AValueLimitHoldsAtExactlyItsCount) {
  // The array, the object, the 0 and "x" make four values; the member name is not counted.
  EXPECT_EQ(JsonNode::Parse("[{\"a\":0},\"x\"]", JsonReader::DefaultMaxDepth, 4).Items().size(), 2u);
  try {
    (void)JsonNode::Parse("[{\"a\":0},\"x\",null]", JsonReader::DefaultMaxDepth, 4);
    FAIL() << "no limit";
  } catch (const JsonValueLimitException& error) {
    // The null is the fifth value and starts at byte 13, which is where the message has to point.
    EXPECT_EQ(error.Message(), "The limit of 4 values is exceeded at byte offset 13.");
  }
}

}  // namespace
