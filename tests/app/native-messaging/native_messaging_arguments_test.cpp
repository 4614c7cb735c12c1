/*
 * Checks how NativeMessagingArguments::Parse turns a command line into a parent window number, a
 * list of extra origins and an optional caller origin. Arguments it does not recognise or cannot
 * read are passed over without an error, so the defaults remain. A parameterised suite covers the
 * number; plain tests cover the origins, the defaults and the text form.
 */
#include "app/native-messaging/native_messaging_arguments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/param_text.hpp"

namespace {

using Zentravo::Kovra::NativeMessaging::NativeMessagingArguments;

struct ParentWindowCase {
  std::vector<std::string> Args;
  std::int64_t Expected;
};

// GoogleTest finds this through the namespace of its argument, so a failing case prints its
// arguments and expected number.
void PrintTo(const ParentWindowCase& testCase, std::ostream* out) {
  *out << Zentravo::Kovra::Tests::Fixtures::ParamText(testCase.Args) << " gives " << testCase.Expected;
}

class ParentWindowTest : public testing::TestWithParam<ParentWindowCase> {};

TEST_P(ParentWindowTest, KeepsTheLastValidNumber) {
  EXPECT_EQ(NativeMessagingArguments::Parse(GetParam().Args).ParentWindow(), GetParam().Expected);
}

// Only plain digits that fit a signed 64-bit integer count: signs, a leading space and hexadecimal
// give 0, and so does 9223372036854775808, one above the maximum. A bad value does not reset an
// earlier good one, so 12 followed by x stays 12, while 12 followed by 34 gives 34. The option
// name is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentWindowTest,
    testing::Values(ParentWindowCase{{"--parent-window=123"}, 123}, ParentWindowCase{{"--parent-window="}, 0},
                    ParentWindowCase{{"--parent-window=-5"}, 0}, ParentWindowCase{{"--parent-window=+5"}, 0},
                    ParentWindowCase{{"--parent-window= 5"}, 0}, ParentWindowCase{{"--parent-window=0x10"}, 0},
                    ParentWindowCase{{"--parent-window=9223372036854775807"}, 9223372036854775807},
                    ParentWindowCase{{"--parent-window=9223372036854775808"}, 0},
                    ParentWindowCase{{"--parent-window=12", "--parent-window=34"}, 34},
                    ParentWindowCase{{"--parent-window=12", "--parent-window=x"}, 12},
                    ParentWindowCase{{"--PARENT-WINDOW=7"}, 0}));

TEST(NativeMessagingArgumentsTest, CollectsExtraOriginsInOrderKeepingEmptyAndRepeated) {
  // Both spellings feed one list: "--allow-origin=" adds an empty string, and the bare option
  // takes the following argument.
  const auto parsed = NativeMessagingArguments::Parse(
      {"--allow-origin=https://a.example", "--allow-origin=", "--allow-origin", "https://a.example"});
  EXPECT_EQ(parsed.ExtraOrigins(), (std::vector<std::string>{"https://a.example", "", "https://a.example"}));
}

TEST(NativeMessagingArgumentsTest, AllowOriginTakesTheNextArgumentWhateverItIs) {
  // The option consumes its successor unseen, so the window argument becomes an origin and the
  // window stays 0.
  const auto parsed = NativeMessagingArguments::Parse({"--allow-origin", "--parent-window=5"});
  EXPECT_EQ(parsed.ExtraOrigins(), std::vector<std::string>{"--parent-window=5"});
  EXPECT_EQ(parsed.ParentWindow(), 0);
}

TEST(NativeMessagingArgumentsTest, AllowOriginAsLastArgumentIsIgnored) {
  const auto parsed = NativeMessagingArguments::Parse({"--allow-origin"});
  EXPECT_TRUE(parsed.ExtraOrigins().empty());
  EXPECT_FALSE(parsed.CallerOrigin().has_value());
}

TEST(NativeMessagingArgumentsTest, TheLastExtensionOriginIsTheCaller) {
  EXPECT_EQ(NativeMessagingArguments::Parse({"chrome-extension://abc/", "moz-extension://def/"}).CallerOrigin(),
            std::optional<std::string>("moz-extension://def/"));
  // The scheme prefixes are matched case-sensitively, so neither argument counts as a caller.
  EXPECT_FALSE(NativeMessagingArguments::Parse({"Chrome-Extension://abc/", "MOZ-EXTENSION://x/"})
                   .CallerOrigin()
                   .has_value());
}

TEST(NativeMessagingArgumentsTest, NothingGivesTheDefaults) {
  EXPECT_EQ(NativeMessagingArguments::Parse({}), NativeMessagingArguments(0, {}, std::nullopt));
  EXPECT_EQ(NativeMessagingArguments::Parse({"sign", "--bogus", ""}), NativeMessagingArguments(0, {}, std::nullopt));
}

TEST(NativeMessagingArgumentsTest, TextForm) {
  EXPECT_EQ(NativeMessagingArguments(5, {"a", "b"}, std::string("chrome-extension://x/")).ToString(),
            "NativeMessagingArguments { ParentWindow = 5, ExtraOrigins = [a, b], CallerOrigin = chrome-extension://x/ }");
}

}  // namespace
