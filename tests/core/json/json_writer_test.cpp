/*
 * Covers the output side of JSON: how text is escaped, how the writer lays out compact and
 * indented documents, and how it refuses calls in the wrong order. The writer is driven as a
 * sequence of calls, with a name before each value in an object, and its text is available only
 * once the document is complete. A character limit shortens the output without relaxing those
 * checks. One case sends escaped text back through the reader to show that nothing is lost.
 */
#include "core/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json/json_escaper.hpp"
#include "core/json/json_reader.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace {

using Zentravo::Kovra::Core::Json::AppendJsonString;
using Zentravo::Kovra::Core::Json::JsonFormat;
using Zentravo::Kovra::Core::Json::JsonReader;
using Zentravo::Kovra::Core::Json::JsonWriter;
using Zentravo::Kovra::Core::Runtime::ArgumentException;
using Zentravo::Kovra::Core::Runtime::InvalidOperationException;
namespace Text = Zentravo::Kovra::Core::Runtime::Text;

// AppendJsonString adds to the end of the given string and writes the surrounding quotes itself.
std::string Escaped(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonEscaperTest, WritesPureAsciiWithTheHtmlSensitiveCharactersEscaped) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain text 09 AZ az ~!@#$%^*()_-=[]{}|;:,.?", "\"plain text 09 AZ az ~!@#$%^*()_-=[]{}|;:,.?\""},
      {"/", "\"/\""},
      {"\\", "\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\"", "\"\\u0022\""},
      {"&", "\"\\u0026\""},
      {"certificate's", "\"certificate\\u0027s\""},
      {"ab+c/d==", "\"ab\\u002Bc/d==\""},
      {"<>", "\"\\u003C\\u003E\""},
      {"`", "\"\\u0060\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\x01\x0B\x1F", "\"\\u0001\\u000B\\u001F\""},
      {"\x7F", "\"\\u007F\""},
      {"\xC3\xA9", "\"\\u00E9\""},
      {"\xE2\x80\xA8", "\"\\u2028\""},
      {"\xEF\xBB\xBF", "\"\\uFEFF\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
      {"a\xFF" "b", "\"a\\uFFFDb\""},  // a stray byte is replaced, never copied
      {"\xE2\x82", "\"\\uFFFD\\uFFFD\""},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(Escaped(text), json);
  }
}

TEST(JsonEscaperTest, CodePointsComeBackThroughTheReaderAsPureAscii) {
  // The whole Basic Multilingual Plane and a spread of the planes beyond, their ends included.
  std::string text;
  // Below 0x10000 each code point is visited, above it one in 61, which keeps the text manageable.
  // The surrogate range is left out because it has no valid UTF-8 form.
  for (char32_t codePoint = 0; codePoint <= 0x10FFFF; codePoint += (codePoint < 0x10000 ? 1 : 61)) {
    if (codePoint < 0xD800 || codePoint > 0xDFFF) {
      Text::AppendUtf8(text, codePoint);
    }
  }
  // Steps of 61 from 0x10000 miss the last code point by 46, so it is added by hand.
  Text::AppendUtf8(text, 0x10FFFF);
  const std::string json = Escaped(text);
  // Bytes of 0x80 and above fail this test whether char is signed or not: they are either negative
  // or greater than 0x7E.
  EXPECT_TRUE(std::all_of(json.begin(), json.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }));
  EXPECT_EQ(JsonReader::Parse(json).GetString(), text);
}

TEST(JsonWriterTest, CompactHasNoWhitespaceAnywhere) {
  JsonWriter writer;
  writer.StartObject();
  // The spaces in "a b" and "x y" belong to the strings, so they must survive where layout
  // whitespace is absent.
  writer.Name("a b");
  writer.StartArray();
  writer.Number(std::int64_t{-3});
  writer.Number("12.50");
  writer.Boolean(true);
  writer.Boolean(false);
  writer.Null();
  writer.StartObject();
  writer.EndObject();
  writer.StartArray();
  writer.EndArray();
  writer.EndArray();
  writer.Name("s");
  writer.String("x y");
  writer.EndObject();
  EXPECT_EQ(writer.Text(), "{\"a b\":[-3,12.50,true,false,null,{},[]],\"s\":\"x y\"}");
}

TEST(JsonWriterTest, IndentedIsTheManifestLayout) {
  JsonWriter writer(JsonFormat::Indented);
  writer.StartObject();
  writer.Name("name");
  writer.String("pt.zentravo.kovra");
  writer.Name("description");
  writer.String("pr\xC3\xB3prio");
  writer.Name("allowed_origins");
  writer.StartArray();
  writer.String("chrome-extension://a/");
  writer.String("chrome-extension://b/");
  writer.EndArray();
  writer.Name("empty");
  // An empty array stays on one line as [], and the empty object further down does too, though as
  // an item it still gets its own indented line.
  writer.StartArray();
  writer.EndArray();
  writer.Name("nested");
  writer.StartArray();
  writer.StartObject();
  writer.Name("k");
  writer.Null();
  writer.EndObject();
  writer.StartObject();
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  EXPECT_EQ(writer.Text(),
            "{\n"
            "  \"name\": \"pt.zentravo.kovra\",\n"
            "  \"description\": \"pr\\u00F3prio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://a/\",\n"
            "    \"chrome-extension://b/\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": [\n"
            "    {\n"
            "      \"k\": null\n"
            "    },\n"
            "    {}\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterTest, ALimitKeepsExactlyTheStartOfTheWholeText) {
  // Escapes of six characters and of twelve (a character beyond U+FFFF, as its surrogate
  // pair), a replaced byte, names, a long number and nesting, in both layouts: at every limit
  // the text is the start of the unlimited one.
  const auto write = [](JsonWriter& writer) {
    writer.StartObject();
    writer.Name("<n\xC3\xA9>");
    writer.StartArray();
    writer.String("a<\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n\\\xFFz");
    writer.Number("-12.50e+3");
    writer.Boolean(true);
    writer.Boolean(false);
    writer.Null();
    writer.StartObject();
    writer.EndObject();
    writer.EndArray();
    writer.Name("s");
    writer.String("x");
    writer.EndObject();
  };
  for (const JsonFormat format : {JsonFormat::Compact, JsonFormat::Indented}) {
    JsonWriter unlimited(format);
    write(unlimited);
    const std::string whole = unlimited.TakeText();
    for (std::size_t limit = 0; limit <= whole.size() + 1; ++limit) {
      JsonWriter limited(format, limit);
      write(limited);
      // substr stops at the end of the string, so the last round, with a limit above the size,
      // expects the whole text.
      EXPECT_EQ(limited.TakeText(), whole.substr(0, limit)) << "limit " << limit;
    }
  }

  // Checked as ever past the limit.
  JsonWriter limited(JsonFormat::Compact, 1);
  // The opening brace already fills the limit of one character. Order checks and the check for a
  // complete document must work from the writer's state, not from the text it kept.
  limited.StartObject();
  EXPECT_THROW(limited.String("value without a name"), InvalidOperationException);
  EXPECT_THROW((void)limited.Text(), InvalidOperationException);
}

TEST(JsonWriterTest, CallsOutOfPlaceCannotProduceMalformedJson) {
  {
    JsonWriter writer;
    writer.StartObject();
    EXPECT_THROW(writer.String("value without a name"), InvalidOperationException);
    EXPECT_THROW(writer.EndArray(), InvalidOperationException);
    EXPECT_THROW((void)writer.Text(), InvalidOperationException);
    // Accepted after three refused calls, which shows that a refusal leaves the writer where it
    // was. Next, a second name or a closing brace is refused, since "a" still waits for its value.
    writer.Name("a");
    EXPECT_THROW(writer.Name("b"), InvalidOperationException);
    EXPECT_THROW(writer.EndObject(), InvalidOperationException);
  }
  {
    JsonWriter writer;
    EXPECT_THROW(writer.Name("outside"), InvalidOperationException);
    writer.Null();
    // A document holds one root value. The refused second null adds nothing, so the text is still
    // complete and can be taken.
    EXPECT_THROW(writer.Null(), InvalidOperationException);
    EXPECT_EQ(writer.TakeText(), "null");
  }
  {
    JsonWriter writer;
    EXPECT_THROW(writer.Number("01"), ArgumentException);
    EXPECT_THROW(writer.Number("1e3 "), ArgumentException);
    EXPECT_THROW(writer.Number(""), ArgumentException);
  }
}

}  // namespace
