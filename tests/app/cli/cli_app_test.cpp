/*
 * Checks the command dispatcher from the outside: arguments go in, and the exit code, standard
 * output and standard error are compared as whole texts. Most of these tests pass through RunCli,
 * which captures both writers. RunVersion is called directly where a test must supply its own
 * build metadata, and RunGuarded where it must supply its own failing command. The parameterised
 * suites separate the two ways to fail: usage errors end with code 2 and a hint line, other errors
 * with code 1 and one line. The last test pins the order of stack unwinding and error reporting.
 */
#include "app/cli/cli_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "tests/fixtures/expected_cli_texts.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using ::testing::UnorderedElementsAre;
using Tests::Fixtures::ExpectedHelp;
namespace Runtime = Core::Runtime;

// Ends with its own line break, so a test can compare it with the entire output or append the
// verbose lines straight after it.
const std::string VersionLine = "zentravo-kovra 1.0.0 (zentravo-kovra/1) prod\n";
const std::string UsageHint = "Use «zentravo-kovra help».\n";

// One run of the dispatcher with both writers captured.
struct RunOutcome {
  int code;
  std::string out;
  std::string error;
};

// Gives the dispatcher two separate writers, so text sent to the wrong stream shows up as a
// mismatch in both fields. The texts are copied out before the writers go away.
RunOutcome RunCli(const std::vector<std::string>& args) {
  StringTextWriter out;
  StringTextWriter error;
  const int code = CliApp::RunAsync(args, Io(out, error));
  return {code, out.Text(), error.Text()};
}

TEST(CliAppTest, KnownCommandsAreExactlyTheTenWords) {
  EXPECT_THAT(CliApp::KnownCommands(), UnorderedElementsAre("version", "--version", "list", "sign", "install",
                                                            "uninstall", "manifests", "help", "--help", "-h"));
  // The lookup is exact: a change of case, a space on either side or an empty word makes it fail.
  // "Help" is therefore unknown although "help" is a command.
  for (const char* word : {"Help", "-H", "/?", "VERSION", "", " version", "version "}) {
    EXPECT_FALSE(CliApp::KnownCommands().contains(word)) << word;
  }
}

TEST(CliAppTest, HelpTextHasEighteenLinesWithoutTrailingSpaces) {
  const std::string& help = CliApp::HelpText();
  EXPECT_EQ(help, ExpectedHelp);
  // Breaks are counted, not lines: 17 of them with none at the end make 18 lines.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 17);
  EXPECT_EQ(help.find(" \n"), std::string::npos);
  EXPECT_NE(help.back(), '\n');
}

class HelpWordTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpWordTest, PrintsTheHelpTextAsOneLineAndSucceeds) {
  const RunOutcome run = RunCli(GetParam());
  EXPECT_EQ(run.code, 0);
  // HelpText ends without a break, so the dispatcher has to add exactly one when it prints the
  // text.
  EXPECT_EQ(run.out, std::string(ExpectedHelp) + "\n");
  EXPECT_EQ(run.error, "");
}

INSTANTIATE_TEST_SUITE_P(Words, HelpWordTest,
                         ::testing::Values(std::vector<std::string>{"help"}, std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"-h"},
                                           // What follows the word is never parsed.
                                           std::vector<std::string>{"help", "--bogus", "x"},
                                           std::vector<std::string>{"-h", "--verbose=1"}));

TEST(CliAppTest, VersionPrintsOneLine) {
  for (const char* word : {"version", "--version"}) {
    const RunOutcome run = RunCli({word});
    EXPECT_EQ(run.code, 0) << word;
    EXPECT_EQ(run.out, VersionLine) << word;
    EXPECT_EQ(run.error, "") << word;
  }
}

TEST(CliAppTest, VerboseVersionAddsFiveLines) {
  // The spaces around the first id are deliberate: the expected line shows it trimmed, with one
  // space between the two ids.
  const std::vector<BuildInfo::MetadataPair> metadata{{BuildInfo::ChromeStoreExtensionIdKey, " chromeid "},
                                                      {BuildInfo::EdgeStoreExtensionIdKey, "edgeid"}};
  StringTextWriter out;
  // The command word is already gone from these arguments. Giving the flag twice must print the
  // details once, since repeated flags are accepted and change nothing.
  EXPECT_EQ(CliApp::RunVersion({"--verbose", "--verbose"}, out, metadata), 0);
  EXPECT_EQ(out.Text(), VersionLine +
                            "build: release\n"
                            "canal: prod\n"
                            "host: pt.zentravo.kovra\n"
                            "extensões Chrome/Edge autorizadas: chromeid edgeid\n"
                            "origens: https://assinar.zentravo.pt\n");
}

TEST(CliAppTest, VerboseVersionWithoutStoreIdsSaysNone) {
  // One id holds only spaces and the other has no entry. Both must count as absent, otherwise the
  // line would list blanks instead of the word for none.
  const std::vector<BuildInfo::MetadataPair> metadata{{BuildInfo::ChromeStoreExtensionIdKey, "  "}};
  StringTextWriter out;
  EXPECT_EQ(CliApp::RunVersion({"--verbose"}, out, metadata), 0);
  EXPECT_THAT(out.Text(), ::testing::HasSubstr("\nextensões Chrome/Edge autorizadas: NENHUMA (build de produção sem "
                                               "IDs das lojas)\norigens: "));
}

TEST(CliAppTest, VerboseVersionThroughTheDispatcherHasSixLines) {
  const RunOutcome run = RunCli({"--version", "--verbose"});
  EXPECT_EQ(run.code, 0);
  // One version line plus five detail lines. Only the first two are compared here because the ids
  // come from the build itself and not from the test.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6);
  EXPECT_TRUE(run.out.starts_with(VersionLine + "build: release\n"));
  EXPECT_EQ(run.error, "");
}

struct UsageCase {
  // Starts with the command word, as the dispatcher receives it.
  std::vector<std::string> args;
  // Only the variable part: the test adds the "ERRO: " prefix, the line break and the hint line.
  std::string message;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

// Standard output must stay empty, so a script reading it gets no partial result from a mistyped
// command.
TEST_P(UsageErrorTest, ReportsTwoLinesOnStandardErrorAndExitsWithTwo) {
  const RunOutcome run = RunCli(GetParam().args);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.error, "ERRO: " + GetParam().message + "\n" + UsageHint);
}

// Both spellings of the command reach the same option parser. Option names are case-sensitive, so
// "--Verbose" is unknown, while "--verbose=1" names a known flag and fails for its value instead.
INSTANTIATE_TEST_SUITE_P(Version, UsageErrorTest,
                         ::testing::Values(UsageCase{{"version", "--verbose=1"}, "--verbose não leva valor"},
                                           UsageCase{{"version", "--bogus"}, "opção desconhecida: --bogus"},
                                           UsageCase{{"--version", "verbose"}, "argumento inesperado: verbose"},
                                           UsageCase{{"version", "--Verbose"}, "opção desconhecida: --Verbose"}));

// "sign" reaches its command: its own parser and its first check.
INSTANTIATE_TEST_SUITE_P(Sign, UsageErrorTest,
                         ::testing::Values(UsageCase{{"sign", "--bogus"}, "opção desconhecida: --bogus"},
                                           UsageCase{
                                               {"sign", "--document-id", "x", "--code", "c"},
                                               "indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)"}));

// Each error kind of a command, and what the dispatcher makes of it.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // characters GoogleTest accepts there.
  std::string name;
  // A callable hides the exception's type, which lets one table hold unrelated types and even a
  // thrown int.
  std::function<void()> raise;
  // The complete expected error output, line breaks included; usage errors have two lines here,
  // the others one.
  std::string lines;
  int code;
};

class FailureReportTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureReportTest, MapsTheErrorToItsLinesAndCode) {
  StringTextWriter error;
  const int code = CliApp::RunGuarded(
      [&] {
        // Should the callable return without throwing, the 0 below reaches the comparison and
        // fails it, because each case expects 1 or 2.
        GetParam().raise();
        return 0;
      },
      error);
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(error.Text(), GetParam().lines);
}

// E must be named by the caller, while the argument types are deduced.
template <typename E, typename... A>
std::function<void()> Raise(A... args) {
  // The arguments are captured by copy because the throw happens long after Raise has returned.
  // Throwing E itself, not a base, keeps the dynamic type that the report prints.
  return [=] { throw E(args...); };
}

// Specific kinds must win over general ones: a missing file is reported as an I/O error, without
// its type name, while a timeout falls through to the "inesperado" line that shows it. Standard
// exceptions and thrown values that are no exception both appear as "Exception", the latter with a
// fixed message as they carry none.
INSTANTIATE_TEST_SUITE_P(
    Clauses, FailureReportTest,
    ::testing::Values(
        FailureCase{"Usage", Raise<CliUsageException>("falta --p12"), "ERRO: falta --p12\n" + UsageHint, 2},
        FailureCase{"UsageWithInner",
                    Raise<CliUsageException>("x", std::make_exception_ptr(Runtime::IOException("inner"))),
                    "ERRO: x\n" + UsageHint, 2},
        FailureCase{"Kovra",
                    Raise<Core::Protocol::KovraException>(Core::Protocol::ErrorCodes::WrongPassword,
                                                          std::string("password errada")),
                    "ERRO: ERR_WRONG_PASSWORD: password errada\n", 1},
        FailureCase{"SignApi", Raise<SignApiException>("o servidor recusou"), "ERRO: o servidor recusou\n", 1},
        FailureCase{"Http", Raise<Runtime::HttpRequestException>("Could not resolve host"),
                    "ERRO de rede: Could not resolve host\n", 1},
        FailureCase{"Io", Raise<Runtime::IOException>("Write failed"), "ERRO: Write failed\n", 1},
        FailureCase{"FileNotFoundIsIo", Raise<Runtime::FileNotFoundException>("a.p12 não existe"),
                    "ERRO: a.p12 não existe\n", 1},
        // Refused access is not an I/O error: it shows its own kind.
        FailureCase{"AccessDenied", Raise<Runtime::UnauthorizedAccessException>("Permission denied"),
                    "ERRO inesperado (UnauthorizedAccessException): Permission denied\n", 1},
        FailureCase{"Timeout", Raise<Runtime::TimeoutException>("tempo esgotado"),
                    "ERRO inesperado (TimeoutException): tempo esgotado\n", 1},
        FailureCase{"Cancelled", Raise<Runtime::OperationCanceledException>("The operation was canceled."),
                    "ERRO inesperado (OperationCanceledException): The operation was canceled.\n", 1},
        FailureCase{"Argument", Raise<Runtime::ArgumentNullException>(std::string("args")),
                    "ERRO inesperado (ArgumentNullException): Value cannot be null. (Parameter 'args')\n", 1},
        FailureCase{"Standard", Raise<std::runtime_error>("boom"), "ERRO inesperado (Exception): boom\n", 1},
        FailureCase{"NotAnException", [] { throw 42; }, "ERRO inesperado (Exception): Unknown error.\n", 1}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(CliAppTest, CommandResultPassesThroughUntouched) {
  // Shared by both calls, so the final check covers the zero and the non-zero result: a command
  // returning 7 has reported its own failure and gets no extra line.
  StringTextWriter error;
  EXPECT_EQ(CliApp::RunGuarded([] { return 0; }, error), 0);
  EXPECT_EQ(CliApp::RunGuarded([] { return 7; }, error), 7);
  EXPECT_EQ(error.Text(), "");
}

// Records whether the failed command's clean-up had run when the first error line came.
class OrderCheckingWriter final : public TextWriter {
 public:
  // Keeps a reference, not a copy, so the writer sees the flag's value at the time of writing. The
  // flag must outlive the writer.
  explicit OrderCheckingWriter(const bool& cleanedUp) : cleanedUp_(cleanedUp) {}
  void Write(std::string_view text) override {
    // Only the first text counts; sampling on later writes could hide a report that began too
    // early.
    if (text_.empty()) {
      cleanedUpFirst_ = cleanedUp_;
    }
    text_.append(text);
  }
  [[nodiscard]] bool CleanedUpFirst() const noexcept { return cleanedUpFirst_; }

 private:
  const bool& cleanedUp_;
  bool cleanedUpFirst_ = false;
  std::string text_;
};

TEST(CliAppTest, ErrorIsReportedAfterTheCommandUnwoundAndItsOutputStays) {
  // Stands for whatever a command releases on its way out. Its destructor sets the flag, so the
  // flag tells when the command's scope was left.
  struct Cleanup {
    bool& done;
    ~Cleanup() { done = true; }
  };
  bool cleanedUp = false;
  StringTextWriter out;
  // Declared after the flag it refers to and thus destroyed before it.
  OrderCheckingWriter error(cleanedUp);
  const int code = CliApp::RunGuarded(
      [&] {
        const Cleanup cleanup{cleanedUp};
        out.WriteLine("passo 1");
        throw Runtime::IOException("falhou");
        // Unreachable, yet it makes the lambda's deduced return type int; without it the type
        // would be void.
        return 0;
      },
      error);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(error.CleanedUpFirst());
  // Text written before the failure is kept; an error does not withdraw the steps already shown.
  EXPECT_EQ(out.Text(), "passo 1\n");
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
