/*
 * Runs the built command-line program as a child process and compares its exit code, standard
 * output and standard error with fixed texts. The fixture takes the program's path from
 * TestProgram() and skips the tests when there is none, and each test starts its own child through
 * Run().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/expected_cli_texts.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::ExpectedHelp;
using Tests::Fixtures::RunChild;

// This is the whole output of the plain command and the first line of the verbose one.
const std::string VersionLine = "zentravo-kovra 1.0.0 (zentravo-kovra/1) prod\n";

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

class CliEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so Run() is not called with an
    // empty path.
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
  }

  static ChildOutcome Run(const std::vector<std::string>& args) { return RunChild(TestProgram(), args); }
};

TEST_F(CliEndToEndTest, Version) {
  const ChildOutcome outcome = Run({"version"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, VersionLine);
  EXPECT_EQ(outcome.Error, "");
}

TEST_F(CliEndToEndTest, VerboseVersion) {
  const ChildOutcome outcome = Run({"version", "--verbose"});
  EXPECT_EQ(outcome.ExitCode, 0);
  // The store identifiers are settings of each build; the other lines are fixed.
  const std::string before = VersionLine +
                             "build: release\n"
                             "canal: prod\n"
                             "host: pt.zentravo.kovra\n"
                             "extensões Chrome/Edge autorizadas: ";
  const std::string after = "\norigens: https://assinar.zentravo.pt\n";
  ASSERT_TRUE(outcome.Out.starts_with(before)) << outcome.Out;
  ASSERT_TRUE(outcome.Out.ends_with(after)) << outcome.Out;
  // The two assertions above must come first: with a shorter output these unsigned subtractions
  // would wrap around.
  const std::string ids = outcome.Out.substr(before.size(), outcome.Out.size() - before.size() - after.size());
  EXPECT_FALSE(ids.empty());
  EXPECT_EQ(ids.find('\n'), std::string::npos);
  EXPECT_EQ(outcome.Error, "");
}

TEST_F(CliEndToEndTest, Help) {
  for (const char* word : {"help", "--help", "-h"}) {
    const ChildOutcome outcome = Run({word});
    EXPECT_EQ(outcome.ExitCode, 0) << word;
    // The fixture text lacks the final line feed that the program prints, so it is added here.
    EXPECT_EQ(outcome.Out, std::string(ExpectedHelp) + "\n") << word;
    EXPECT_EQ(outcome.Error, "") << word;
  }
}

TEST_F(CliEndToEndTest, UsageErrorGoesToStandardErrorWithExitCodeTwo) {
  const ChildOutcome outcome = Run({"version", "--bogus"});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error, "ERRO: opção desconhecida: --bogus\nUse «zentravo-kovra help».\n");
}

// The flag is known but takes no value, so the message differs from the one for an unknown option;
// the exit code and the hint stay the same.
TEST_F(CliEndToEndTest, FlagWithValueIsAUsageError) {
  const ChildOutcome outcome = Run({"version", "--verbose=1"});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error, "ERRO: --verbose não leva valor\nUse «zentravo-kovra help».\n");
}

}  // namespace
}  // namespace Zentravo::Kovra
