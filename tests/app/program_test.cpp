/*
 * Checks which mode Program::ChooseMode picks for a list of program arguments. A table pairs
 * argument lists with the mode expected, and one parameterised test runs over it.
 */
#include "app/program.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/param_text.hpp"

namespace Zentravo::Kovra {
namespace {

struct ModeCase {
  std::vector<std::string> args;
  Program::Mode mode;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ModeCase. Without it, a failing case would be shown as raw bytes.
void PrintTo(const ModeCase& testCase, std::ostream* out) {
  *out << Tests::Fixtures::ParamText(testCase.args)
       << (testCase.mode == Program::Mode::CommandLine ? " is the command line" : " is the browser host");
}

class ProgramModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProgramModeTest, OnlyTheFirstArgumentDecides) {
  EXPECT_EQ(Program::ChooseMode(GetParam().args), GetParam().mode);
}

constexpr auto Cli = Program::Mode::CommandLine;
constexpr auto Host = Program::Mode::BrowserHost;

// Matching is exact and case-sensitive: "help" gives the command line, but "Help" and "-H" give
// the host. An empty list and an empty first argument also give the host. A command in second
// place has no effect, as {"--allow-origin", "version"} shows.
INSTANTIATE_TEST_SUITE_P(Arguments, ProgramModeTest,
                         ::testing::Values(ModeCase{{}, Host}, ModeCase{{"version"}, Cli}, ModeCase{{"--version"}, Cli},
                                           ModeCase{{"list"}, Cli}, ModeCase{{"sign", "chrome-extension://abc/"}, Cli},
                                           ModeCase{{"install"}, Cli}, ModeCase{{"uninstall"}, Cli},
                                           ModeCase{{"manifests"}, Cli}, ModeCase{{"help"}, Cli},
                                           ModeCase{{"--help"}, Cli}, ModeCase{{"-h"}, Cli},
                                           ModeCase{{"version", "--bogus"}, Cli}, ModeCase{{"Help"}, Host},
                                           ModeCase{{"-H"}, Host}, ModeCase{{"/?"}, Host}, ModeCase{{"VERSION"}, Host},
                                           ModeCase{{""}, Host}, ModeCase{{"--allow-origin", "version"}, Host},
                                           ModeCase{{"--parent-window=5", "sign"}, Host},
                                           ModeCase{{"chrome-extension://abcdefghijklmnop/"}, Host},
                                           ModeCase{{"moz-extension://0a1b2c3d/", "help"}, Host}));

}  // namespace
}  // namespace Zentravo::Kovra
