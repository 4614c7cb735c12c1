/*
 * Checks how the console prompts ask for a signing confirmation or a password, and how a real
 * terminal behaves while a password is typed. The prompt tests run against a scripted console,
 * which supplies lines and keys from queues and records what was read and written. The terminal
 * tests open a pseudo-terminal, start the password read on a second thread, wait until the prompt
 * has been written, and then write key bytes into the master side. That wait matters because the
 * prompt marks the point where echo and line editing are already off. Signal dispositions belong
 * to the whole process, so the tests that change them put the previous ones back.
 */
#include "app/cli/console/console_prompts.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/console/terminal_console.hpp"
#include "app/cli/console/text_writer.hpp"
#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/app/cli/console/scripted_console.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Prompts::PasswordRequest;
using Core::Prompts::SignConfirmationRequest;
using Core::Runtime::SecureBuffer;
using Testing::Backspace;
using Testing::Char;
using Testing::Enter;
using Testing::ScriptedConsole;

// With no language given, the prompts come out in Portuguese, which is what PortugueseTexts
// expects. The names, address and single document here must match that constant.
SignConfirmationRequest Request(std::optional<std::string> language = std::nullopt) {
  return SignConfirmationRequest("https://assinar.zentravo.pt", "Ana Silva", "Zentravo CA", {"contrato.pdf"},
                                 std::move(language));
}

// Expected text up to the point where the outcomes differ. Tests append the question or notice
// they expect, so a change in wording is made here once. The single file gives the singular form,
// "1 documento".
const std::string PortugueseTexts =
    "Assinar com o seu certificado\n"
    "https://assinar.zentravo.pt pede a sua assinatura\n"
    "Vai assinar 1 documento:\n"
    "  • contrato.pdf\n"
    "\n"
    "Certificado: Ana Silva\n"
    "Emitido por: Zentravo CA\n"
    "\n"
    "A seguir, o sistema pode pedir o PIN do cartão.\n";

// The console is redirected and has no lines, so the confirmation can come from the flag alone.
// The request is still printed in full before the notice.
TEST(ConsolePromptsConfirmTest, YesConfirmsWithoutLookingAtTheConsole) {
  StringTextWriter out;
  ScriptedConsole console(/*redirected=*/true);
  ConsolePrompts prompts(out, /*yes=*/true, console);
  EXPECT_TRUE(prompts.ConfirmSignAsync(Request(), {}).Get());
  EXPECT_EQ(out.Text(), PortugueseTexts + "--yes: confirmado sem perguntar.\n");
  EXPECT_EQ(console.LinesRead, 0);
}

TEST(ConsolePromptsConfirmTest, WithoutATerminalRefusesWithANoticeAndNoQuestion) {
  StringTextWriter out;
  ScriptedConsole console(/*redirected=*/true);
  // An answer that would confirm is waiting, so a refusal with zero lines read shows that the
  // redirected input was not consulted.
  console.Lines = {"s"};
  ConsolePrompts prompts(out, /*yes=*/false, console);
  EXPECT_FALSE(prompts.ConfirmSignAsync(Request(), {}).Get());
  EXPECT_EQ(out.Text(), PortugueseTexts + "Sem terminal para confirmar: use --yes para confirmar sem perguntar.\n");
  EXPECT_EQ(console.LinesRead, 0);
}

TEST(ConsolePromptsConfirmTest, AsksWithTheSignButtonAndLeavesTheCursorOnTheLine) {
  StringTextWriter out;
  ScriptedConsole console;
  console.Lines = {"s"};
  ConsolePrompts prompts(out, /*yes=*/false, console);
  EXPECT_TRUE(prompts.ConfirmSignAsync(Request(), {}).Get());
  // No newline follows the question, so the answer is typed on the same line.
  EXPECT_EQ(out.Text(), PortugueseTexts + "Assinar? [s/N] ");
  EXPECT_EQ(console.LinesRead, 1);

  StringTextWriter english;
  ConsolePrompts englishPrompts(english, /*yes=*/false, console);
  // The first prompt took the one scripted line, so this one meets the end of input and refuses.
  // The upper-case "EN" must still select English.
  EXPECT_FALSE(englishPrompts.ConfirmSignAsync(Request("EN"), {}).Get());
  EXPECT_TRUE(english.Text().starts_with("Sign with your certificate\n")) << english.Text();
  EXPECT_TRUE(english.Text().ends_with("\nYour system may ask for the card PIN next.\nSign? [s/N] "))
      << english.Text();
}

struct AnswerCase {
  std::optional<std::string> line;  // nothing: end of input
  bool confirms;
};

class ConsolePromptsAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// A case without a line leaves the queue empty, so ReadLine returns nothing, which must count as a
// refusal just as an empty line does.
TEST_P(ConsolePromptsAnswerTest, OnlyOneLetterSOrYConfirms) {
  StringTextWriter out;
  ScriptedConsole console;
  if (GetParam().line) {
    console.Lines = {*GetParam().line};
  }
  ConsolePrompts prompts(out, /*yes=*/false, console);
  EXPECT_EQ(prompts.ConfirmSignAsync(Request(), {}).Get(), GetParam().confirms);
}

// Surrounding white space is dropped before the comparison, including Unicode spaces: C2 A0 is a
// no-break space and E3 80 80 an ideographic space, so that case reduces to "y". What remains must
// be one letter, so "yes" and "s s" refuse. The byte FF is not valid UTF-8 and is not dropped as a
// space, so "\xFFs" refuses too.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConsolePromptsAnswerTest,
    ::testing::Values(AnswerCase{"s", true}, AnswerCase{"S", true}, AnswerCase{"y", true}, AnswerCase{"Y", true},
                      AnswerCase{"  s  ", true}, AnswerCase{"\tY\r", true}, AnswerCase{"\xC2\xA0y\xE3\x80\x80", true},
                      AnswerCase{"n", false}, AnswerCase{"N", false}, AnswerCase{"sim", false},
                      AnswerCase{"yes", false}, AnswerCase{"s s", false}, AnswerCase{"", false},
                      AnswerCase{"   ", false}, AnswerCase{"\xFFs", false}, AnswerCase{std::nullopt, false}));

// The stop is requested before the call, and the waiting "s" would otherwise confirm. The task
// must end as canceled, which is a different result from a refusal.
TEST(ConsolePromptsConfirmTest, AStoppedTokenCancelsBeforeTheAnswerIsRead) {
  StringTextWriter out;
  ScriptedConsole console;
  console.Lines = {"s"};
  ConsolePrompts prompts(out, /*yes=*/false, console);
  std::stop_source stop;
  stop.request_stop();
  const auto task = prompts.ConfirmSignAsync(Request(), stop.get_token());
  EXPECT_TRUE(task.IsCanceled());
  EXPECT_EQ(console.LinesRead, 0);
}

TEST(ConsolePromptsTest, PickCertificateFileYieldsNothingWithoutTouchingTheConsole) {
  StringTextWriter out;
  ScriptedConsole console;
  ConsolePrompts prompts(out, /*yes=*/false, console);
  EXPECT_EQ(prompts.PickCertificateFileAsync("pt", {}).Get(), std::nullopt);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(console.ErrorText(), "");
  EXPECT_EQ(console.LinesRead, 0);
  EXPECT_EQ(console.HiddenInputsBegun, 0);
}

// The prompt goes to standard error, leaving standard output empty. The newline after it is
// written by the password read, since a hidden Enter does not move the cursor. Hidden input must
// already be on when the prompt appears, or keys typed at once could be echoed.
TEST(ConsolePromptsPasswordTest, AsksOnStandardErrorWithTheFileName) {
  StringTextWriter out;
  ScriptedConsole console;
  console.Keys = {Char(U'p'), Char(U'w'), Enter()};
  ConsolePrompts prompts(out, /*yes=*/false, console);
  const std::optional<SecureBuffer> password =
      prompts.AskPasswordAsync(PasswordRequest("cert.p12", 2, 3, true, "en"), {}).Get();
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "pw");
  EXPECT_EQ(console.ErrorText(), "Password de cert.p12: \n");
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(console.HiddenWhenPromptWritten, true);
  EXPECT_FALSE(console.HiddenInputActive);
}

// Keys are waiting, yet the read gives up before hidden input begins, so there is no terminal mode
// to restore. The result is no value, unlike Enter alone, which gives an empty password.
TEST(ConsolePromptsPasswordTest, RedirectedInputYieldsNothingAndWritesNoPrompt) {
  ScriptedConsole console(/*redirected=*/true);
  console.Keys = {Char(U'p'), Enter()};
  EXPECT_EQ(ConsolePrompts::ReadPasswordFromConsole(console, "Password de a.p12: "), std::nullopt);
  EXPECT_EQ(console.ErrorText(), "");
  EXPECT_EQ(console.HiddenInputsBegun, 0);
}

struct KeysCase {
  std::string name;
  std::vector<ConsoleKey> keys;
  // The expected password as UTF-8 bytes, while the keys are whole code points.
  std::string typed;
};

class ConsolePromptsKeysTest : public ::testing::TestWithParam<KeysCase> {};

// The newline after the prompt and the end of hidden input are expected for every case, including
// the one that runs out of keys without Enter.
TEST_P(ConsolePromptsKeysTest, CollectsTheTypedCharacters) {
  ScriptedConsole console;
  console.Keys.assign(GetParam().keys.begin(), GetParam().keys.end());
  const std::optional<SecureBuffer> password = ConsolePrompts::ReadPasswordFromConsole(console, "P: ");
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), GetParam().typed);
  EXPECT_EQ(console.ErrorText(), "P: \n");
  EXPECT_FALSE(console.HiddenInputActive);
}

// Control characters are dropped up to U+009F, and U+00A0 is the first one kept after them, stored
// as C2 A0. Backspace removes a code point, not a byte: after é, € and the key symbol (2, 3 and 4
// bytes), two Backspaces must take off 7 bytes and leave C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsolePromptsKeysTest,
    ::testing::Values(
        KeysCase{"BackspaceRemovesTheLast", {Char(U'a'), Char(U'b'), Backspace(), Char(U'c'), Enter()}, "ac"},
        KeysCase{"BackspaceOnEmptyIsIgnored", {Backspace(), Backspace(), Char(U'a'), Enter()}, "a"},
        KeysCase{"EnterAloneIsEmpty", {Enter()}, ""},
        KeysCase{"TabAndCtrlDAddNothing", {Char(U'\t'), Char(U'x'), Char(U'\x04'), Char(U'y'), Enter()}, "xy"},
        KeysCase{"ControlsAndKeysWithoutCharacter",
                 {Char(U'\0'), Char(U'\x1B'), Char(U'\x7F'), Char(U'\x85'), Char(U'\x9F'), Char(U'\xA0'), Enter()},
                 "\xC2\xA0"},
        KeysCase{"BackspaceRemovesAWholeCharacter",
                 {Char(U'é'), Char(U'€'), Char(U'\U0001F511'), Backspace(), Backspace(), Enter()}, "\xC3\xA9"},
        KeysCase{"KeysAfterEnterStayUnread", {Char(U'a'), Enter(), Char(U'b')}, "a"},
        KeysCase{"EndOfInputEndsTheInput", {Char(U'a'), Char(U'b')}, "ab"}),
    [](const auto& param) { return param.param.name; });

// The failure comes on the second key, when one character has already been collected. Unwinding
// must destroy the hidden input object, because its destructor is what clears HiddenInputActive.
TEST(ConsolePromptsPasswordTest, TheHiddenInputEndsWhenReadingFails) {
  ScriptedConsole console;
  int reads = 0;
  console.OnReadKey = [&]() -> ConsoleKey {
    if (++reads == 2) {
      throw Core::Runtime::IOException("Cannot read from the console: Input/output error");
    }
    return Char(U'a');
  };
  EXPECT_THROW(static_cast<void>(ConsolePrompts::ReadPasswordFromConsole(console, "P: ")),
               Core::Runtime::IOException);
  EXPECT_EQ(console.HiddenInputsBegun, 1);
  EXPECT_FALSE(console.HiddenInputActive);
}

// A real terminal: a pseudo-terminal whose slave side is the console's input.
class PseudoTerminal {
 public:
  // Both descriptors are handed to their owners only after openpty succeeds, so a throw here
  // leaves nothing to close.
  PseudoTerminal() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    master_.Reset(master);
    slave_.Reset(slave);
  }

  [[nodiscard]] int Master() const { return master_.Get(); }
  [[nodiscard]] int Slave() const { return slave_.Get(); }

  // Asks the slave side for its mode afresh on each call, so a test can compare the mode before,
  // during and after a read.
  [[nodiscard]] termios Mode() const {
    termios mode{};
    if (::tcgetattr(Slave(), &mode) != 0) {
      throw std::runtime_error("tcgetattr failed");
    }
    return mode;
  }

 private:
  Core::Runtime::UniqueFd master_;
  Core::Runtime::UniqueFd slave_;
};

// Lets the test wait until the prompt has been written.
class SignallingWriter final : public TextWriter {
 public:
  // Called from the reading thread while the test thread waits or looks at the text, so the mutex
  // guards each access to it.
  void Write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_.append(text);
    changed_.notify_all();
  }
  // Searches all the text gathered so far, so a prompt written before the wait began is found as
  // well. There is no time limit: wait just for text that will be written.
  void WaitFor(std::string_view text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return text_.find(text) != std::string::npos; });
  }
  // Returns a copy made under the lock, so the caller can keep it while the other thread goes on
  // writing.
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

TEST(TerminalConsoleTest, PipeIsRedirectedAndTerminalIsNot) {
  const Core::Runtime::Pipe pipe = Core::Runtime::MakePipe();
  StringTextWriter error;
  EXPECT_TRUE(TerminalConsole(pipe.ReadEnd.Get(), error).IsInputRedirected());
  const PseudoTerminal terminal;
  EXPECT_FALSE(TerminalConsole(terminal.Slave(), error).IsInputRedirected());
}

// Reads a password on a thread of its own, the way the user's terminal is read, while the
// test types into the other end of the pseudo-terminal.
class BackgroundPasswordRead {
 public:
  // The console is captured by reference and must outlive the read, while the prompt is moved into
  // the thread. An exception leaving a thread function would end the program, so it is kept for
  // Take to throw on the test's thread.
  BackgroundPasswordRead(TerminalConsole& console, std::string prompt)
      : reader_([this, &console, prompt = std::move(prompt)] {
          try {
            password_ = ConsolePrompts::ReadPasswordFromConsole(console, prompt);
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}

  // Waits for the read to end, then yields what it read or throws what it failed with.
  std::optional<SecureBuffer> Take() {
    // The join comes first: once the thread has ended, its members can be read without a lock.
    // Call Take once, since a second join throws, and call it before the object goes, since
    // destroying a thread that was not joined ends the program.
    reader_.join();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    return std::move(password_);
  }

 private:
  std::optional<SecureBuffer> password_;
  std::exception_ptr failure_;
  std::thread reader_;  // last, so that it starts once the members it writes exist
};

TEST(TerminalConsoleTest, ReadsThePasswordWithoutEchoAndRestoresTheTerminal) {
  const PseudoTerminal terminal;
  const termios before = terminal.Mode();
  // If echo were off from the start, the later checks would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  SignallingWriter error;
  TerminalConsole console(terminal.Slave(), error);

  BackgroundPasswordRead read(console, "Password de a.p12: ");
  // The prompt comes after the switch, so from here on the terminal neither echoes nor
  // edits lines: DEL reaches the reader as Backspace, the arrow as one key.
  error.WaitFor("Password de a.p12: ");
  const termios during = terminal.Mode();
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  // The literal is split because "c" is a hexadecimal digit and would join the \x7f escape. DEL
  // removes the "b", the arrow and the tab add nothing, and the carriage return ends the input,
  // leaving "ac" and é.
  const std::string typed = "ab\x7f" "c\x1b[A\t\xC3\xA9\r";
  ASSERT_EQ(::write(terminal.Master(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::optional<SecureBuffer> password = read.Take();

  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "ac\xC3\xA9");
  EXPECT_EQ(error.Text(), "Password de a.p12: \n");
  const termios after = terminal.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // VMIN, the byte count a read waits for without line editing, lies outside the local flags and
  // has to be compared separately.
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  // Nothing typed came back as echo.
  ASSERT_EQ(::fcntl(terminal.Master(), F_SETFL, O_NONBLOCK), 0);
  char echoed = 0;
  // Echo would arrive at the master side. With O_NONBLOCK set, an empty terminal makes the read
  // return -1 instead of waiting. The prompt does not show up here because it went to the writer.
  EXPECT_EQ(::read(terminal.Master(), &echoed, 1), -1);
}

// What the terminal's local modes were when SIGINT arrived; written by the handler only.
volatile std::sig_atomic_t interruptsSeen = 0;
volatile std::sig_atomic_t echoAtInterrupt = 0;
// Set before the handler is installed, because the handler reads it.
int interruptTerminal = -1;

// Runs as a signal handler, so it limits itself to tcgetattr, which POSIX allows there, and to
// storing flags. The test makes its checks later.
void RecordInterrupt(int /*signal*/) {
  termios mode{};
  echoAtInterrupt = ::tcgetattr(interruptTerminal, &mode) == 0 && (mode.c_lflag & ECHO) != 0 ? 1 : 0;
  interruptsSeen = interruptsSeen + 1;
}

TEST(TerminalConsoleTest, CtrlCGivesTheTerminalBackBeforeTheInterruptActs) {
  const PseudoTerminal terminal;
  const termios before = terminal.Mode();
  // Signal characters must be enabled and the interrupt character must be 0x03, or the byte typed
  // below would not stand for Ctrl+C.
  ASSERT_NE(before.c_lflag & ISIG, 0u);
  ASSERT_EQ(before.c_cc[VINTR], 0x03);
  interruptTerminal = terminal.Slave();
  // Cleared here because the counters are globals and would keep their values if the test ran
  // again in the same process.
  interruptsSeen = 0;
  echoAtInterrupt = 0;
  struct sigaction record {};
  record.sa_handler = RecordInterrupt;
  struct sigaction previous {};
  // Installed before the reading thread starts, so the read finds this handler already in place.
  ASSERT_EQ(::sigaction(SIGINT, &record, &previous), 0);

  SignallingWriter error;
  TerminalConsole console(terminal.Slave(), error);
  BackgroundPasswordRead read(console, "P: ");
  // Typed only once the prompt is out, that is once the terminal has left its own line
  // editing, which would otherwise take the Ctrl+C itself and drop the line before it.
  error.WaitFor("P: ");
  // A handled interrupt lets the input go on; the Ctrl+C itself adds nothing.
  const std::string typed = "a\x03" "b\r";
  // The literal above is split before "b", another hexadecimal digit. The keys are a, Ctrl+C, b
  // and Enter, which must give "ab".
  ASSERT_EQ(::write(terminal.Master(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::optional<SecureBuffer> password = read.Take();
  ::sigaction(SIGINT, &previous, nullptr);

  EXPECT_EQ(interruptsSeen, 1);
  // Echo was on again when the handler ran, although the password read had not finished.
  EXPECT_EQ(echoAtInterrupt, 1);
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "ab");
  EXPECT_EQ(terminal.Mode().c_lflag, before.c_lflag);
}

// Restores the four termination signals' dispositions when it goes.
class SavedTerminationDispositions {
 public:
  static constexpr std::array<int, 4> Signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

  // A null new action makes sigaction report the current disposition without changing it. Each one
  // is saved at its signal's index, which the destructor relies on.
  SavedTerminationDispositions() {
    for (std::size_t index = 0; index < Signals.size(); ++index) {
      ::sigaction(Signals[index], nullptr, &saved_[index]);
    }
  }
  // A copy would restore the dispositions a second time when it went, perhaps over newer ones.
  SavedTerminationDispositions(const SavedTerminationDispositions&) = delete;
  SavedTerminationDispositions& operator=(const SavedTerminationDispositions&) = delete;
  ~SavedTerminationDispositions() {
    for (std::size_t index = 0; index < Signals.size(); ++index) {
      ::sigaction(Signals[index], &saved_[index], nullptr);
    }
  }

 private:
  std::array<struct sigaction, Signals.size()> saved_{};
};

using SignalHandler = void (*)(int);

// Queries without changing anything. The result is meant for comparison with SIG_IGN and SIG_DFL.
SignalHandler HandlerOf(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(TerminalConsoleTest, SignalsIgnoredStayIgnoredAndEveryDispositionComesBackAfterTheRead) {
  // Declared first so that it is destroyed last, after the console and the terminal, and also when
  // an assertion leaves the test early.
  const SavedTerminationDispositions restore;
  // As under nohup, and as a test runner may leave them.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGQUIT, SIG_DFL);

  const PseudoTerminal terminal;
  SignallingWriter error;
  TerminalConsole console(terminal.Slave(), error);
  BackgroundPasswordRead read(console, "P: ");
  error.WaitFor("P: ");
  // Checked while the read is under way: a program started to survive a hangup must not lose that
  // during the prompt.
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  const std::string typed = "x\r";
  ASSERT_EQ(::write(terminal.Master(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(read.Take().has_value());

  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  // Take has joined the thread by now, so these are the dispositions left after the read. The
  // signal number is printed to tell which one failed.
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
    EXPECT_EQ(HandlerOf(signal), SIG_DFL) << signal;
  }
}

TEST(TerminalConsoleTest, ReadLineTakesOneLineAtATime) {
  Core::Runtime::Pipe pipe = Core::Runtime::MakePipe();
  const std::string input = "s\r\nsecond\n\nlast";
  ASSERT_EQ(::write(pipe.WriteEnd.Get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Closes the write end, so that after the 15 bytes the reader meets the end of input instead of
  // waiting for more.
  pipe.WriteEnd.Reset();
  StringTextWriter error;
  TerminalConsole console(pipe.ReadEnd.Get(), error);
  // "\r\n" and "\n" both end a line and neither is returned. The empty line gives an empty string,
  // "last" counts although no newline follows it, and just the call after it gives no value.
  EXPECT_EQ(console.ReadLine(), "s");
  EXPECT_EQ(console.ReadLine(), "second");
  EXPECT_EQ(console.ReadLine(), "");
  EXPECT_EQ(console.ReadLine(), "last");
  EXPECT_EQ(console.ReadLine(), std::nullopt);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
