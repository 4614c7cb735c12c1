#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/pidfd.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

using Core::Runtime::UniqueFd;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::Pkcs12Options;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::TempDir;
using Tests::Fixtures::TestProgram;

constexpr std::array TerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The longest the program may leave typed bytes unread before the test gives up on it: only
// a guard against a hang, far beyond what the slowest machine takes.
constexpr std::chrono::seconds Guard{60};

// The built program running on a pseudo-terminal of its own, as in a terminal window: the
// terminal is its controlling terminal, standard input, output and error. The test keeps a
// descriptor of the terminal's own side too, so that its mode can still be read once the
// program has gone.
class ProgramOnTerminal {
 public:
  // `ignored`: a termination signal that the program starts with ignored, as under nohup;
  // the others start with their default action, as a shell starts a command.
  explicit ProgramOnTerminal(std::vector<std::string> args, int ignored = 0) {
    int master = -1;
    int terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    master_.Reset(master);
    terminal_.Reset(terminal);
    // Read before the program starts: once it runs, it may change the mode at any moment.
    startMode_ = Mode();
    args.insert(args.begin(), TestProgram());
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      ::setsid();
      ::ioctl(terminal, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) {
        ::dup2(terminal, fd);
      }
      ::close(terminal);
      ::close(master);
      sigset_t signals;
      sigemptyset(&signals);
      for (const int signal : TerminationSignals) {
        ::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        sigaddset(&signals, signal);
      }
      ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
      // A quit signal must not leave a core file behind.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    exited_.Reset(Platform::Unix::OpenPidfd(pid_));
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("pidfd_open failed");
    }
  }

  ProgramOnTerminal(const ProgramOnTerminal&) = delete;
  ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

  ~ProgramOnTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] pid_t Pid() const { return pid_; }

  // What the program has written to the terminal once `text` has appeared in it.
  const std::string& WaitFor(const std::string& text) {
    while (seen_.find(text) == std::string::npos) {
      std::array<pollfd, 2> polled{pollfd{master_.Get(), POLLIN, 0}, pollfd{exited_.Get(), POLLIN, 0}};
      if (::poll(polled.data(), polled.size(), -1) < 0) {
        continue;  // EINTR
      }
      if ((polled[0].revents & POLLIN) == 0 && polled[1].revents != 0) {
        throw std::runtime_error("the program ended before \"" + text + "\" appeared: " + seen_);
      }
      if (!ReadSome()) {
        throw std::runtime_error("the terminal closed before \"" + text + "\" appeared: " + seen_);
      }
    }
    return seen_;
  }

  // Everything the program has written, once it has ended and closed the terminal.
  const std::string& ReadToEnd() {
    terminal_.Reset();
    while (ReadSome()) {
    }
    return seen_;
  }

  void Type(const std::string& bytes) {
    if (::write(master_.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("cannot type on the terminal");
    }
  }

  // Types each piece only once the program has read all the ones before, so that each
  // reaches it in a read of its own.
  void TypeInSeparateReads(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      Type(piece);
      WaitUntilEverythingTypedIsRead();
    }
  }

  // The mode the program found its terminal in.
  [[nodiscard]] const termios& StartMode() const noexcept { return startMode_; }

  [[nodiscard]] termios Mode() const {
    termios mode{};
    if (::tcgetattr(terminal_.Get(), &mode) != 0) {
      throw std::runtime_error("tcgetattr failed");
    }
    return mode;
  }

  // The wait status of the program's end.
  int Wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) {
      throw std::runtime_error("waitpid failed");
    }
    pid_ = -1;
    return status;
  }

 private:
  // The bytes typed that no read on the terminal has taken yet. Typed bytes wait in the
  // terminal's input buffer until a kernel worker hands them to the line discipline, in
  // its own time; polling the terminal's side hands them over at once, so the count that
  // follows includes them.
  [[nodiscard]] int UnreadInput() const {
    pollfd polled{terminal_.Get(), POLLIN, 0};
    if (::poll(&polled, 1, 0) < 0 && errno != EINTR) {
      throw std::runtime_error("cannot poll the terminal");
    }
    int unread = 0;
    if (::ioctl(terminal_.Get(), FIONREAD, &unread) != 0) {
      throw std::runtime_error("cannot count the terminal's unread input");
    }
    return unread;
  }

  // Nothing but the program reads the terminal, so its input running dry means the program
  // has taken every byte. Whether the program has ended is asked first: an end seen before
  // the bytes are counted is an end before they were read, not a race with the last read.
  void WaitUntilEverythingTypedIsRead() const {
    const auto deadline = std::chrono::steady_clock::now() + Guard;
    for (;;) {
      pollfd ended{exited_.Get(), POLLIN, 0};
      const bool hasEnded = ::poll(&ended, 1, 0) == 1;
      const int unread = UnreadInput();
      if (unread == 0) {
        return;
      }
      if (hasEnded) {
        throw std::runtime_error("the program ended with " + std::to_string(unread) + " typed bytes unread");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the program left " + std::to_string(unread) + " typed bytes unread for " +
                                 std::to_string(Guard.count()) + " s");
      }
      std::this_thread::yield();
    }
  }

  // Blocks for output; false once the terminal is closed on the program's side.
  bool ReadSome() {
    std::array<char, 1024> buffer{};
    for (;;) {
      const ssize_t got = ::read(master_.Get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;  // EIO once no process holds the terminal any more
      }
      seen_.append(buffer.data(), static_cast<std::size_t>(got));
      return true;
    }
  }

  UniqueFd master_;
  UniqueFd terminal_;
  termios startMode_{};
  pid_t pid_ = -1;
  UniqueFd exited_;  // readable once the program has ended
  std::string seen_;
};

// A certificate file protected by the password "ac", which the program asks for on its
// terminal when it lists the file.
class PasswordPromptEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
    CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    const auto key = SharedRsaKey();
    const auto certificate = MakeX509(spec, key.get());
    Pkcs12Options options;
    options.Password = "ac";
    const auto bytes = Pkcs12Builder(options).Add(certificate.get(), key.get()).Build();
    path_ = (directory_.Path() / "ana.p12").string();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }

  [[nodiscard]] std::vector<std::string> List() const { return {"list", "--p12", path_}; }

  TempDir directory_;
  std::string path_;
};

const std::string Prompt = "Password de ana.p12: ";

struct SplitCase {
  std::string name;
  std::vector<std::string> reads;  // "a", a key without a character, "c" and Enter
};

class PasswordPromptSplitKeyTest : public PasswordPromptEndToEndTest,
                                   public ::testing::WithParamInterface<SplitCase> {};

TEST_P(PasswordPromptSplitKeyTest, AKeyWhoseBytesArriveApartAddsNothing) {
  ProgramOnTerminal program(List());
  program.WaitFor(Prompt);
  program.TypeInSeparateReads(GetParam().reads);
  const std::string& seen = program.ReadToEnd();
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("\r\nFicheiro " + path_ + ":\r\n"), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, PasswordPromptSplitKeyTest,
    ::testing::Values(SplitCase{"LeftArrowAfterItsBracket", {"a", "\x1b[", "D", "c\r"}},
                      SplitCase{"LeftArrowAfterItsEscape", {"a", "\x1b", "[D", "c\r"}},
                      SplitCase{"CtrlRightInItsParameters", {"a\x1b[1", ";5", "C", "c\r"}},
                      SplitCase{"F1ByteByByte", {"a", "\x1b", "O", "P", "c\r"}},
                      SplitCase{"DeleteByteByByte", {"a\x1b", "[", "3", "~c", "\r"}},
                      SplitCase{"LoneEscapeBeforeTheNextKey", {"a", "\x1b", "c", "\r"}}),
    [](const auto& param) { return param.param.name; });

struct EndCase {
  std::string name;
  int signal;
  std::string typed;  // the key that raises the signal; empty: the signal comes from outside
};

class PasswordPromptEndTest : public PasswordPromptEndToEndTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PasswordPromptEndTest, TheTerminalIsGivenBackBeforeTheSignalEndsTheProgram) {
  ProgramOnTerminal program(List());
  const termios before = program.StartMode();
  ASSERT_EQ(before.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
  // The prompt comes once echo and line editing are off.
  program.WaitFor(Prompt);
  ASSERT_EQ(program.Mode().c_lflag & (ECHO | ICANON), 0u);

  if (GetParam().typed.empty()) {
    ASSERT_EQ(::kill(program.Pid(), GetParam().signal), 0);
  } else {
    program.Type(GetParam().typed);
  }
  const int status = program.Wait();

  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  const termios after = program.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

INSTANTIATE_TEST_SUITE_P(Signals, PasswordPromptEndTest,
                         ::testing::Values(EndCase{"Terminate", SIGTERM, ""}, EndCase{"HangUp", SIGHUP, ""},
                                           EndCase{"Interrupt", SIGINT, ""}, EndCase{"Quit", SIGQUIT, ""},
                                           EndCase{"CtrlC", SIGINT, "\x03"}, EndCase{"CtrlBackslash", SIGQUIT, "\x1c"}),
                         [](const auto& param) { return param.param.name; });

TEST_F(PasswordPromptEndToEndTest, AnIgnoredHangUpStaysIgnored) {
  ProgramOnTerminal program(List(), SIGHUP);
  program.WaitFor(Prompt);
  ASSERT_EQ(::kill(program.Pid(), SIGHUP), 0);
  program.Type("ac\r");
  const std::string& seen = program.ReadToEnd();
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
}

}  // namespace
}  // namespace Zentravo::Kovra
