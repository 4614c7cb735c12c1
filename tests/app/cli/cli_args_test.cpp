/*
 * Exercises the option parser with a small made-up set of flags and value options. The Parse
 * helper fixes those two sets, so that each test gives only the arguments; the last test passes
 * its own sets. Faults are checked through one table of exact messages, and successful parses
 * through Has, Get and GetAll.
 */
#include "app/cli/cli_args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "tests/fixtures/param_text.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The options of "list" plus one repeatable value, enough to reach every rule.
const CliArgs::Names Flags{"all", "verbose", "both"};
// "both" is in this set and in the flags, which lets the tests show which set is looked up first.
const CliArgs::Names Values{"p12", "password-file", "code", "both"};

CliArgs Parse(const std::vector<std::string>& args) { return CliArgs::Parse(args, Flags, Values); }

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this function by its name and the argument's namespace, and uses it to print a
// case.
void PrintTo(const UsageCase& testCase, std::ostream* out) { *out << Tests::Fixtures::ParamText(testCase.args); }

class CliArgsUsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliArgsUsageErrorTest, FailsWithTheExactMessage) {
  try {
    (void)Parse(GetParam().args);
    // Reached only when parsing succeeded, which would otherwise let the test pass without
    // checking anything.
    FAIL() << "no usage error";
  } catch (const CliUsageException& error) {
    EXPECT_EQ(error.Message(), GetParam().message);
    EXPECT_EQ(error.TypeName(), "CliUsageException");
  }
}

// The name is what stands between the two leading hyphens and the first "=", so "---all" asks for
// "-all" and "--=x" for an empty name. One hyphen, or a long dash, does not start an option. For
// an unknown option the message leaves the inline value out.
INSTANTIATE_TEST_SUITE_P(
    Rules, CliArgsUsageErrorTest,
    ::testing::Values(
        UsageCase{{"-a"}, "argumento inesperado: -a"}, UsageCase{{"a"}, "argumento inesperado: a"},
        UsageCase{{""}, "argumento inesperado: "}, UsageCase{{"-"}, "argumento inesperado: -"},
        UsageCase{{"é"}, "argumento inesperado: é"}, UsageCase{{"—verbose"}, "argumento inesperado: —verbose"},
        // A stray word after a complete option is still not a positional argument.
        UsageCase{{"--all", "x"}, "argumento inesperado: x"}, UsageCase{{"--verbose=1"}, "--verbose não leva valor"},
        UsageCase{{"--verbose="}, "--verbose não leva valor"}, UsageCase{{"--both=x"}, "--both não leva valor"},
        UsageCase{{"--bogus"}, "opção desconhecida: --bogus"}, UsageCase{{"--bogus=1"}, "opção desconhecida: --bogus"},
        UsageCase{{"--P12", "a"}, "opção desconhecida: --P12"}, UsageCase{{"--"}, "opção desconhecida: --"},
        UsageCase{{"--=x"}, "opção desconhecida: --"},
        UsageCase{{"---all"},
                  "opção desconhecida: --"
                  "-all"},
        UsageCase{{"--p12"}, "--p12 precisa de um valor"}, UsageCase{{"--all", "--p12"}, "--p12 precisa de um valor"},
        // Parsing stops at the first fault: the later unknown option is never reached.
        UsageCase{{"--p12", "a", "-x", "--bogus"}, "argumento inesperado: -x"}));

TEST(CliArgsTest, NothingGivenMeansNothingPresent) {
  const CliArgs args = Parse({});
  EXPECT_FALSE(args.Has("all"));
  EXPECT_EQ(args.Get("p12"), std::nullopt);
  EXPECT_THAT(args.GetAll("p12"), IsEmpty());
}

TEST(CliArgsTest, ValueFollowsAsTheNextArgumentWhateverItLooksLike) {
  // "--p12" takes the next argument unseen, so "--all" becomes its value and the flag stays unset.
  const CliArgs args = Parse({"--p12", "--all"});
  EXPECT_EQ(args.Get("p12"), "--all");
  EXPECT_FALSE(args.Has("all"));
}

TEST(CliArgsTest, InlineValueMayBeEmptyOrHoldEqualsSigns) {
  // The split is at the first "=" only: "--code=a=b" yields "a=b". An empty inline value is
  // present but empty, unlike an option that was not given.
  const CliArgs args = Parse({"--p12=", "--code=a=b"});
  EXPECT_EQ(args.Get("p12"), "");
  EXPECT_EQ(args.Get("code"), "a=b");
}

TEST(CliArgsTest, RepeatedValueKeepsEveryOneInOrderAndGetYieldsTheLast) {
  // Mixes both ways of giving a value, with another option between them, to show that order is
  // kept per name.
  const CliArgs args = Parse({"--p12", "a", "--code=x", "--p12=b"});
  EXPECT_EQ(args.Get("p12"), "b");
  EXPECT_THAT(args.GetAll("p12"), ElementsAre("a", "b"));
  EXPECT_THAT(args.GetAll("code"), ElementsAre("x"));
}

TEST(CliArgsTest, FlagsMayRepeatAndOnlyThoseGivenArePresent) {
  const CliArgs args = Parse({"--all", "--all"});
  EXPECT_TRUE(args.Has("all"));
  EXPECT_FALSE(args.Has("verbose"));
  // A flag is not a value, nor a value a flag.
  EXPECT_EQ(args.Get("all"), std::nullopt);
  EXPECT_FALSE(Parse({"--p12", "x"}).Has("p12"));
}

TEST(CliArgsTest, NameInBothSetsIsAFlag) {
  // Were "both" treated as a value option, it would swallow "--p12" and leave "x" as a stray
  // argument.
  const CliArgs args = Parse({"--both", "--p12", "x"});
  EXPECT_TRUE(args.Has("both"));
  EXPECT_THAT(args.GetAll("both"), IsEmpty());
  EXPECT_EQ(args.Get("p12"), "x");
}

TEST(CliArgsTest, EmptyNameIsAnOptionLikeAnyOther) {
  // With the empty name declared as a value option, "--" is no end-of-options mark: it takes "y"
  // as its value.
  const CliArgs args = CliArgs::Parse({"--=x", "--", "y"}, {}, {""});
  EXPECT_THAT(args.GetAll(""), ElementsAre("x", "y"));
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
