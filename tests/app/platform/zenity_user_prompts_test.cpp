/*
 * Runs ZenityUserPrompts against small shell scripts in place of the real program, so that each
 * dialog is judged by what crosses the process boundary: the arguments it passes, and what it
 * makes of exit code, output and error text. The fixture writes one script into a temporary
 * directory and steers it through files beside it. A test first sets the answer, then runs a
 * dialog, then reads the recorded arguments back. Cancellation tests add a FIFO, so that the stop
 * request comes only once the script is known to run. The static text helpers are checked
 * directly, by tables of input and result.
 */
#include "app/platform/zenity_user_prompts.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/prompts/password_request.hpp"
#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace Zentravo::Kovra::Platform::Unix {
namespace {

using Core::Prompts::PasswordRequest;
using Core::Prompts::PromptUnavailableException;
using Core::Prompts::SignConfirmationRequest;
using Core::Runtime::ArgumentException;
using Core::Runtime::ArgumentNullException;
using Core::Runtime::IOException;
using Core::Runtime::SecureBuffer;
using Core::Runtime::Task;
using Tests::Fixtures::TempDir;
using Arguments = std::vector<std::string>;

// An environment of our own, so that no test has to change the process's.
ZenityUserPrompts::EnvironmentReader Environment(std::map<std::string, std::string> variables) {
  // The reader owns its map, so it stays valid after this function returns. A name that is not in
  // the map gives nullopt, while a variable set to nothing gives an empty string; the display
  // tests use both.
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// What a dialog ends with when zenity cannot be asked at all.
std::string UnavailableMessage(const std::function<void()>& dialog) {
  // Other exception types are not caught here, so they reach GoogleTest and fail the test under
  // their own name.
  try {
    dialog();
  } catch (const PromptUnavailableException& unavailable) {
    return unavailable.Message();
  }
  ADD_FAILURE() << "no PromptUnavailableException";
  return {};
}

// A stand-in for zenity: a shell script beside its own files. It records its arguments
// (NUL-separated) in "argv", writes "stdout" and "stderr" when they exist, says "started"
// into the FIFO "ready" when there is one, blocks for good when "block" exists, and exits
// with the code in "exit" (0 without one).
class ZenityUserPromptsTest : public ::testing::Test {
 protected:
  ZenityUserPromptsTest() : zenity_((directory_.Path() / "zenity").string()) {
    // The script finds its folder by cutting the last slash and what follows from its own path, so
    // the working directory does not matter. Its order counts: the arguments are saved before it
    // can block, and "ready" is written before the sleep, or a waiting test would never hear of
    // the start. With exec, the sleep takes over the shell's own process instead of becoming a
    // child of it.
    std::ofstream(zenity_) << "#!/bin/sh\n"
                              "here=${0%/*}\n"
                              "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$here/argv\"\n"
                              "if [ -f \"$here/stdout\" ]; then cat \"$here/stdout\"; fi\n"
                              "if [ -f \"$here/stderr\" ]; then cat \"$here/stderr\" >&2; fi\n"
                              "if [ -p \"$here/ready\" ]; then printf started > \"$here/ready\"; fi\n"
                              "if [ -f \"$here/block\" ]; then exec sleep 1000; fi\n"
                              "if [ -f \"$here/exit\" ]; then exit \"$(cat \"$here/exit\")\"; fi\n";
    // A file made by a stream has no execute permission, so without this each start would fail.
    std::filesystem::permissions(zenity_, std::filesystem::perms::owner_all);
  }

  // Holds for each later run until the next call. All three files are written every time, so that
  // no output or error text of an earlier answer is left to colour the next one.
  void Answer(int exitCode, const std::string& standardOutput = "", const std::string& standardError = "") const {
    Write("exit", std::to_string(exitCode));
    Write("stdout", standardOutput);
    Write("stderr", standardError);
  }

  // Nothing when the stand-in has not run.
  [[nodiscard]] std::optional<Arguments> Recorded() const {
    // Each run starts "argv" afresh, so this is the last run's record only. A run without
    // arguments still creates the file and gives an empty list, not nullopt.
    std::ifstream record(directory_.Path() / "argv", std::ios::binary);
    if (!record) {
      return std::nullopt;
    }
    Arguments arguments;
    // Reading up to NUL keeps line feeds inside an argument, which the dialog texts contain. The
    // NUL after the last argument adds no extra entry: "--question", NUL, "--title", NUL gives two
    // arguments.
    for (std::string argument; std::getline(record, argument, '\0');) {
      arguments.push_back(argument);
    }
    return arguments;
  }

  // The default DISPLAY only has to be present for the dialog to go ahead; the script opens no
  // display.
  [[nodiscard]] ZenityUserPrompts Prompts(std::map<std::string, std::string> environment = {{"DISPLAY", ":0"}}) const {
    return ZenityUserPrompts(zenity_, Environment(std::move(environment)));
  }

  // Makes the stand-in block after it has said that it runs; WaitUntilStarted hears that.
  void BlockWhenRun() const {
    // Call this before starting the dialog, because the script looks for the FIFO and for "block"
    // once per run. Both stay in place, so one call serves several dialogs in a row. A failed
    // assertion here leaves only this helper, not the test.
    ASSERT_EQ(::mkfifo((directory_.Path() / "ready").c_str(), 0600), 0);
    Write("block", "");
  }
  void WaitUntilStarted() const {
    // Opening the FIFO blocks until the script opens its end, and reading to the end waits until
    // the script has closed it. Each run writes to it once, so call this exactly once per started
    // dialog.
    std::ifstream ready(directory_.Path() / "ready");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ready), {}), "started");
  }

  void ForgetRecord() const { std::filesystem::remove(directory_.Path() / "argv"); }

  // The dialog is still open when the token stops, and its task completes only once
  // zenity is gone: a stand-in that was not killed would keep it pending for good.
  template <typename T>
  void ExpectCanceledWhileOpen(const std::function<Task<T>(std::stop_token)>& start) const {
    // Needs BlockWhenRun first. The check for an unfinished task means something only after
    // WaitUntilStarted: earlier, a pending task could simply be one whose script had not run yet.
    std::stop_source stop;
    const Task<T> task = start(stop.get_token());
    WaitUntilStarted();
    EXPECT_FALSE(task.IsCompleted());
    stop.request_stop();
    task.Wait();
    EXPECT_TRUE(task.IsCanceled());
  }

 private:
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that is closed at the end of the statement, so a script started
    // next reads the whole content. Opening it also drops what the file held before.
    std::ofstream(directory_.Path() / name, std::ios::binary) << bytes;
  }

  // Must stay declared before zenity_: members are initialised in declaration order, and the
  // constructor builds zenity_ from this directory's path.
  TempDir directory_;
  std::string zenity_;
};

// One document gives the singular line, and its name holds all three characters that markup must
// escape.
const SignConfirmationRequest EnglishConfirmation("https://sign.zentravo.pt", "Ana Silva", "Zentravo Test CA",
                                                  {"A & B <final>.pdf"}, "en");
// Two documents give the plural line, and no language at all gives Portuguese. The name "&lt;.pdf"
// looks escaped already and must still become "&amp;lt;.pdf", so that the user sees the real file
// name.
const SignConfirmationRequest PortugueseConfirmation("https://a&b.example", "Ana Silva", "Zentravo Test CA",
                                                     {"a.pdf", "&lt;.pdf"}, std::nullopt);

TEST_F(ZenityUserPromptsTest, EveryDialogRunsZenityWithItsExactArguments) {
  struct Case {
    std::string name;
    std::function<void(ZenityUserPrompts&)> dialog;
    Arguments expected;
  };
  // The lists are compared whole and in order, so an added, dropped or moved option fails the
  // case. The languages vary on purpose: "EN" gives English in spite of its case, while nullopt
  // and "pt-PT" give Portuguese.
  const std::vector<Case> cases{
      {"confirmation, English",
       [](ZenityUserPrompts& prompts) { static_cast<void>(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get()); },
       {"--question", "--title", "Sign with your certificate", "--text",
        "<b>https://sign.zentravo.pt is asking for your signature</b>\n\n"
        "You are about to sign 1 document:\n"
        "  \xE2\x80\xA2 A &amp; B &lt;final&gt;.pdf\n"
        "\n"
        "Certificate: Ana Silva\n"
        "Issued by: Zentravo Test CA\n"
        "\n"
        "Your system may ask for the card PIN next.\n\n"
        "<small>Only sign if you asked for this signature on Zentravo.</small>",
        "--ok-label", "Sign", "--cancel-label", "Cancel", "--default-cancel", "--width", "480", "--icon",
        "dialog-password"}},
      {"confirmation, Portuguese",
       [](ZenityUserPrompts& prompts) {
         static_cast<void>(prompts.ConfirmSignAsync(PortugueseConfirmation, {}).Get());
       },
       {"--question", "--title", "Assinar com o seu certificado", "--text",
        "<b>https://a&amp;b.example pede a sua assinatura</b>\n\n"
        "Vai assinar 2 documentos:\n"
        "  \xE2\x80\xA2 a.pdf\n"
        "  \xE2\x80\xA2 &amp;lt;.pdf\n"
        "\n"
        "Certificado: Ana Silva\n"
        "Emitido por: Zentravo Test CA\n"
        "\n"
        "A seguir, o sistema pode pedir o PIN do cart\xC3\xA3o.\n\n"
        "<small>S\xC3\xB3 assine se foi voc\xC3\xAA a pedir esta assinatura na Zentravo.</small>",
        "--ok-label", "Assinar", "--cancel-label", "Cancelar", "--default-cancel", "--width", "480", "--icon",
        "dialog-password"}},
      {"file selection, English",
       [](ZenityUserPrompts& prompts) { static_cast<void>(prompts.PickCertificateFileAsync("EN", {}).Get()); },
       {"--file-selection", "--title", "Choose the certificate file", "--file-filter",
        "Certificates (*.p12, *.pfx) | *.p12 *.pfx *.P12 *.PFX"}},
      {"file selection, Portuguese",
       [](ZenityUserPrompts& prompts) { static_cast<void>(prompts.PickCertificateFileAsync(std::nullopt, {}).Get()); },
       {"--file-selection", "--title", "Escolher o ficheiro do certificado", "--file-filter",
        "Zozerirezive (*.p12, *.pfx) | *.p12 *.pfx *.P12 *.PFX"}},
      {"password, Portuguese, first attempt",
       [](ZenityUserPrompts& prompts) {
         // On a first attempt the text has no line about a wrong password, and the attempt numbers
         // 1 and 3 do not appear in it.
         static_cast<void>(prompts.AskPasswordAsync(PasswordRequest("a&b <1>.p12", 1, 3, false, "pt"), {}).Get());
       },
       {"--entry", "--hide-text", "--title", "Password do certificado", "--text",
        "Introduza a password de a&amp;b &lt;1&gt;.p12."}},
      {"password, English, after a wrong one",
       [](ZenityUserPrompts& prompts) {
         static_cast<void>(prompts.AskPasswordAsync(PasswordRequest("me.p12", 2, 3, true, "en"), {}).Get());
       },
       {"--entry", "--hide-text", "--title", "Certificate password", "--text",
        "Wrong password. Attempt 2 of 3.\nEnter the password for me.p12."}},
      {"password, Portuguese, after a wrong one",
       [](ZenityUserPrompts& prompts) {
         // The name holds "{0}", which must come out unchanged: text taken from a file name is not
         // to be filled in like a message template.
         static_cast<void>(prompts.AskPasswordAsync(PasswordRequest("{0} & co.pfx", 3, 3, true, "pt-PT"), {}).Get());
       },
       {"--entry", "--hide-text", "--title", "Password do certificado", "--text",
        "Password errada. Tentativa 3 de 3.\nIntroduza a password de {0} &amp; co.pfx."}},
  };
  // Success on the first run matters here: a further run would overwrite "argv", and the record
  // would no longer be that of the case's first call.
  Answer(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZenityUserPrompts prompts = Prompts();
    c.dialog(prompts);
    // The Optional matcher also fails when there is no record, that is, when the script did not
    // run.
    EXPECT_THAT(Recorded(), ::testing::Optional(::testing::ElementsAreArray(c.expected)));
  }
}

TEST_F(ZenityUserPromptsTest, ExitCodeZeroIsTheOnlyYes) {
  ZenityUserPrompts prompts = Prompts();
  Answer(0);
  EXPECT_TRUE(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get());
  // 1 is Cancel or a closed window, 5 zenity's own time-out; any other code is a no too.
  for (const int declined : {1, 5, 255}) {
    SCOPED_TRACE(declined);
    // The output is a plausible path on purpose: with a code other than 0 it must be ignored, and
    // both dialogs that return text give nullopt. The script answers each run alike, so 255 stays
    // a no even if the confirmation is asked twice.
    Answer(declined, "/home/ana/ana.p12\n");
    EXPECT_FALSE(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get());
    EXPECT_EQ(prompts.PickCertificateFileAsync("en", {}).Get(), std::nullopt);
    EXPECT_EQ(prompts.AskPasswordAsync(PasswordRequest("a.p12", 1, 3, false, "en"), {}).Get(), std::nullopt);
  }
}

// zenity before 4.0 knows the icon option only as --icon-name: it refuses --icon with 255 and
// shows nothing, which must not count as the user's "no".
TEST(ZenityUserPromptsOlderZenity, ConfirmationIsAskedAgainWithTheOlderIconOption) {
  const TempDir directory;
  const std::string zenity = (directory.Path() / "zenity").string();
  // Each run takes the first free number, so the runs leave call1, call2 and so on. The arguments
  // are saved before the options are examined, so that the refused run is on record too.
  std::ofstream(zenity) << "#!/bin/sh\n"
                           "here=${0%/*}\n"
                           "call=1; while [ -e \"$here/call$call\" ]; do call=$((call + 1)); done\n"
                           "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$here/call$call\"\n"
                           "for argument in \"$@\"; do\n"
                           "  if [ \"$argument\" = --icon ]; then\n"
                           "    echo 'This option is not available. Please see --help for all possible usages.' >&2\n"
                           "    exit 255\n"
                           "  fi\n"
                           "done\n"
                           "exit \"$(cat \"$here/answer\")\"\n";
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  ZenityUserPrompts prompts(zenity, Environment({{"DISPLAY", ":0"}}));

  // With 0 the refused first run is followed by a yes, with 1 by a no. Both must take two runs:
  // the no of the second one is the user's and is not asked again.
  for (const int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    // Without this the second answer would be numbered from call3 on, and four calls would be
    // counted instead of two. Removing a file that does not exist is no error.
    for (const char* call : {"call1", "call2", "call3"}) {
      std::filesystem::remove(directory.Path() / call);
    }
    std::ofstream(directory.Path() / "answer") << answer;
    EXPECT_EQ(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get(), answer == 0);

    std::vector<Arguments> calls;
    // The script numbers its runs without gaps, so the first missing file ends the list.
    for (int call = 1; std::filesystem::exists(directory.Path() / ("call" + std::to_string(call))); ++call) {
      std::ifstream record(directory.Path() / ("call" + std::to_string(call)), std::ios::binary);
      Arguments arguments;
      for (std::string argument; std::getline(record, argument, '\0');) {
        arguments.push_back(argument);
      }
      calls.push_back(arguments);
    }
    // Both checks are assertions because the lines below index into the lists; with fewer than two
    // arguments, size() - 2 would wrap around to a huge index.
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_GE(calls[0].size(), 2u);
    EXPECT_EQ(calls[0][calls[0].size() - 2], "--icon");
    // The second call is expected to equal the first but for one name: "--icon dialog-password" at
    // the end becomes "--icon-name dialog-password", and the title, text and buttons stay as they
    // were.
    Arguments expected = calls[0];
    expected[expected.size() - 2] = "--icon-name";
    EXPECT_EQ(calls[1], expected);
  }
}

TEST_F(ZenityUserPromptsTest, FileDialogYieldsThePathWithoutItsLineEnd) {
  ZenityUserPrompts prompts = Prompts();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/ana/a.p12\n", "/home/ana/a.p12"},
      {"/home/ana/a.p12\r\n", "/home/ana/a.p12"},
      {"/home/ana/no line end.p12", "/home/ana/no line end.p12"},
      {"", ""},
  };
  for (const auto& [output, path] : cases) {
    SCOPED_TRACE(output);
    Answer(0, output);
    // The expected path is wrapped in an optional, so nullopt, the result of a declined dialog,
    // matches none of the cases.
    EXPECT_EQ(prompts.PickCertificateFileAsync("en", {}).Get(), std::optional<std::string>(path));
  }
}

TEST_F(ZenityUserPromptsTest, PasswordDialogYieldsEveryTypedCharacter) {
  ZenityUserPrompts prompts = Prompts();
  const PasswordRequest request("a.p12", 1, 3, false, "en");
  // Only the line end is zenity's; leading and inner spaces belong to the password. A lone line
  // feed is an accepted dialog with nothing typed, which yields an empty password and not nullopt.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  pass word\n", "  pass word"},
      {"p\xC3\xA1ss\r\n", "p\xC3\xA1ss"},
      {"\n", ""},
  };
  for (const auto& [output, password] : cases) {
    SCOPED_TRACE(output);
    Answer(0, output);
    const std::optional<SecureBuffer> typed = prompts.AskPasswordAsync(request, {}).Get();
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->View(), password);
  }
}

TEST_F(ZenityUserPromptsTest, ZenityThatCannotOpenTheDisplayMeansNoDialog) {
  ZenityUserPrompts prompts = Prompts();
  // Exit code 1 is also what Cancel gives, so only the error text tells the two apart. With
  // nothing on standard error the same code is a plain no.
  Answer(1, "", "cannot open display: :0\n");
  EXPECT_EQ(UnavailableMessage([&] { static_cast<void>(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get()); }),
            "zenity could not open the display: cannot open display: :0");

  // The phrase is recognised in capitals and behind a prefix too. The space and tab in front and
  // the line end are cut from the message, the rest is quoted as it came. This answer serves the
  // password dialog below as well.
  Answer(1, "", " \t(zenity:42): Gtk-WARNING **: cannot open DISPLAY\r\n");
  EXPECT_EQ(UnavailableMessage([&] { static_cast<void>(prompts.PickCertificateFileAsync("en", {}).Get()); }),
            "zenity could not open the display: (zenity:42): Gtk-WARNING **: cannot open DISPLAY");
  EXPECT_EQ(UnavailableMessage([&] {
              static_cast<void>(prompts.AskPasswordAsync(PasswordRequest("a.p12", 1, 3, false, "en"), {}).Get());
            }),
            "zenity could not open the display: (zenity:42): Gtk-WARNING **: cannot open DISPLAY");

  // White space is Unicode's at both ends (no-break and ideographic spaces too); inside, it stays.
  Answer(1, "", "\u00A0Cannot open display:\u3000:0\u2003\n\u00A0");
  EXPECT_EQ(UnavailableMessage([&] { static_cast<void>(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get()); }),
            "zenity could not open the display: Cannot open display:\u3000:0");

  // The display is only looked for when zenity failed.
  Answer(0, "/home/ana/a.p12\n", "Gtk-Message: no display scaling\n");
  EXPECT_EQ(prompts.PickCertificateFileAsync("en", {}).Get(), std::optional<std::string>("/home/ana/a.p12"));
  // RunAsync hands back the plain result, line feed included; cutting the line end is left to the
  // dialogs.
  EXPECT_EQ(prompts.RunAsync({"--question"}, {}),
            ProcessResult(0, "/home/ana/a.p12\n", "Gtk-Message: no display scaling\n"));
}

TEST_F(ZenityUserPromptsTest, NeedsDisplayOrWaylandDisplay) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool runs;
  };
  // A variable that is set but empty counts as missing, and either of the two is enough by itself.
  const std::vector<Case> cases{
      {{}, false},
      {{{"DISPLAY", ""}}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}}, true},
  };
  Answer(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    // Otherwise the record of the fourth case would satisfy the fifth even if nothing had run, and
    // a refused case placed after one that ran would seem to have started zenity.
    ForgetRecord();
    ZenityUserPrompts prompts = Prompts(c.environment);
    if (c.runs) {
      EXPECT_TRUE(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get());
      EXPECT_TRUE(Recorded().has_value());
    } else {
      EXPECT_EQ(UnavailableMessage([&] { static_cast<void>(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get()); }),
                "No graphical session (DISPLAY/WAYLAND_DISPLAY) for the native dialog.");
      EXPECT_EQ(Recorded(), std::nullopt) << "zenity was started";
    }
  }
}

TEST_F(ZenityUserPromptsTest, StoppingTheTokenKillsZenityAndCancelsTheDialog) {
  // Once is enough for the three dialogs: the FIFO and "block" outlast each killed script.
  BlockWhenRun();
  ZenityUserPrompts prompts = Prompts();
  // The result type is spelled out because it cannot be deduced from a lambda passed as a
  // std::function.
  ExpectCanceledWhileOpen<bool>(
      [&](std::stop_token token) { return prompts.ConfirmSignAsync(EnglishConfirmation, std::move(token)); });
  ExpectCanceledWhileOpen<std::optional<std::string>>(
      [&](std::stop_token token) { return prompts.PickCertificateFileAsync("en", std::move(token)); });
  ExpectCanceledWhileOpen<std::optional<SecureBuffer>>([&](std::stop_token token) {
    return prompts.AskPasswordAsync(PasswordRequest("a.p12", 1, 3, false, "en"), std::move(token));
  });
}

TEST_F(ZenityUserPromptsTest, DialogOutlivesThePromptsThatStartedIt) {
  BlockWhenRun();
  std::stop_source stop;
  // The optional lets the test end the object's life at a chosen point, between the start of the
  // dialog and its end.
  std::optional<ZenityUserPrompts> prompts = Prompts();
  const Task<bool> task = prompts->ConfirmSignAsync(EnglishConfirmation, stop.get_token());
  // The script cannot get past its FIFO until WaitUntilStarted opens the other end, so the run is
  // still under way when the object goes. The task must therefore hold what it needs by itself,
  // and the token must still reach it.
  prompts.reset();
  WaitUntilStarted();
  stop.request_stop();
  task.Wait();
  EXPECT_TRUE(task.IsCanceled());
}

TEST_F(ZenityUserPromptsTest, ZenityThatCannotBeStartedIsAStartErrorNotAMissingDialog) {
  const TempDir empty;
  // DISPLAY is set so that the check for a graphical session passes and the failure comes from
  // starting a program that is not there.
  ZenityUserPrompts prompts((empty.Path() / "zenity").string(), Environment({{"DISPLAY", ":0"}}));
  EXPECT_THROW(static_cast<void>(prompts.ConfirmSignAsync(EnglishConfirmation, {}).Get()), IOException);
  EXPECT_THROW(static_cast<void>(prompts.PickCertificateFileAsync("en", {}).Get()), IOException);
}

TEST(ZenityUserPromptsConstruction, RefusesAnEmptyPathAndAMissingEnvironment) {
  // Each call spoils one argument and keeps the other valid, so the exception can only be about
  // the spoiled one. A reader over an empty map is valid here: it just finds no variable.
  EXPECT_THROW(ZenityUserPrompts("", Environment({})), ArgumentException);
  EXPECT_THROW(ZenityUserPrompts("/usr/bin/zenity", nullptr), ArgumentNullException);
}

TEST(ZenityUserPromptsEscapeMarkup, EscapesAmpersandFirstThenAngleBrackets) {
  // The order shows in "<": replaced before the ampersand, it would become "&lt;" and then
  // "&amp;lt;". Existing entities get no special treatment, so "&amp;" turns into "&amp;amp;".
  // Quotes, line feeds and other UTF-8 text pass unchanged.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"A & B <final>.pdf", "A &amp; B &lt;final&gt;.pdf"},
      {"&lt;", "&amp;lt;"},
      {"&amp;&&", "&amp;amp;&amp;&amp;"},
      {"\"quoted\" 'single' \xC3\xA7 \n{0}", "\"quoted\" 'single' \xC3\xA7 \n{0}"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(ZenityUserPrompts::EscapeMarkup(text), escaped) << text;
  }
}

TEST(ZenityUserPromptsTrimOutput, DropsOneLineFeedAndTheCarriageReturnsBeforeIt) {
  // Without a final line feed nothing is cut, so "path\r" keeps its carriage return. In
  // "path\n\r\n" the last line feed and the carriage return before it go, and the cutting stops at
  // the earlier line feed, which stays.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"path\n", "path"},
      {"path\r\n", "path"},
      {"path\r\r\n", "path"},
      {"path", "path"},
      {"path\r", "path\r"},
      {"path\n\n", "path\n"},
      {"path\n\r\n", "path\n"},
      {"  pass word\n", "  pass word"},
      {"\n", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(ZenityUserPrompts::TrimOutput(text), trimmed) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace Zentravo::Kovra::Platform::Unix
