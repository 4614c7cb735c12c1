#include "app/cli/server/response_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/errors.hpp"
#include "tests/fixtures/ill_formed_text.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Tests::Fixtures::WithReplacements;

constexpr std::size_t NoLimit = 1 << 20;

// Without a charset, and with one that names UTF-8 or one that is not known.
TEST(ResponseTextTest, BytesThatAreNotUtf8AreReplacedOneByOne) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf8Cases()) {
    const std::string text = WithReplacements(c.PerByte);
    for (const std::optional<std::string_view> contentType :
         {std::optional<std::string_view>(), std::optional<std::string_view>("application/json; charset=UTF-8"),
          std::optional<std::string_view>("text/plain; charset=koi8-r")}) {
      EXPECT_EQ(ResponseText::Decode(c.Input, contentType, NoLimit), text)
          << testing::PrintToString(c.Input) << " " << contentType.value_or("(none)");
    }
    EXPECT_EQ(ResponseText::Decode("\xEF\xBB\xBF" + c.Input, std::nullopt, NoLimit), text);
  }
}

TEST(ResponseTextTest, Utf16ReplacesEachUnpairedSurrogateAndAnOddLastByte) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf16Cases()) {
    const std::string text = WithReplacements(c.PerUnit);
    const std::string bigEndian = Tests::Fixtures::BigEndian(c.LittleEndian);
    SCOPED_TRACE(testing::PrintToString(c.LittleEndian));
    EXPECT_EQ(ResponseText::Decode(c.LittleEndian, "application/json; charset=utf-16", NoLimit), text);
    EXPECT_EQ(ResponseText::Decode(bigEndian, "application/json; charset=\"UTF-16BE\"", NoLimit), text);
    EXPECT_EQ(ResponseText::Decode("\xFF\xFE" + c.LittleEndian, std::nullopt, NoLimit), text);
    EXPECT_EQ(ResponseText::Decode("\xFE\xFF" + bigEndian, std::nullopt, NoLimit), text);
  }
}

TEST(ResponseTextTest, ADecodedTextLongerThanTheLimitFails) {
  EXPECT_EQ(ResponseText::Decode("a\xFF", std::nullopt, 4), "a\xEF\xBF\xBD");
  EXPECT_THROW(static_cast<void>(ResponseText::Decode("a\xFF", std::nullopt, 3)), Core::Runtime::HttpRequestException);
  EXPECT_THROW(static_cast<void>(ResponseText::Decode("ab", std::nullopt, 1)), Core::Runtime::HttpRequestException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
