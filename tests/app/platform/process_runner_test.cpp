#include "app/platform/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <stop_token>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/platform/pidfd.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/ignored_sigpipe.hpp"
#include "tests/fixtures/ill_formed_text.hpp"

namespace Zentravo::Kovra::Platform::Unix {

// Found by GoogleTest through the argument's namespace: failures print the text form.
static void PrintTo(const ProcessResult& result, std::ostream* out) { *out << result.ToString(); }

namespace {

using Core::Runtime::ArgumentException;
using Core::Runtime::IOException;
using Core::Runtime::OperationCanceledException;
using ::testing::HasSubstr;

const std::string Shell = "/bin/sh";

// A private directory for the scripts, files and FIFOs of one test.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  [[nodiscard]] std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = directory_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  [[nodiscard]] std::string MakeFifo(const std::string& name) const {
    const std::filesystem::path path = directory_ / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path.string();
  }

  [[nodiscard]] const std::filesystem::path& Directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
};

// Blocks until a child has opened the FIFO, written to it and closed it again.
std::string ReadFifo(const std::string& path) {
  std::ifstream fifo(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(fifo), {});
}

ProcessResult RunScript(const std::string& script, const std::vector<std::string>& scriptArguments = {},
                        std::stop_token stopToken = {}) {
  std::vector<std::string> arguments{"-c", script, "sh"};
  arguments.insert(arguments.end(), scriptArguments.begin(), scriptArguments.end());
  return ProcessRunner::RunAsync(Shell, arguments, std::move(stopToken));
}

bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Waits for the exit of a process that is not our child. The bound only turns a kill that
// never happened into a failure instead of a hung test; the wait ends with the event.
bool WaitsForExit(int pidfd) {
  constexpr int HangGuardMilliseconds = 60'000;
  pollfd watched{pidfd, POLLIN, 0};
  return ::poll(&watched, 1, HangGuardMilliseconds) == 1;
}

TEST_F(ProcessRunnerTest, EachArgumentReachesTheChildByteForByte) {
  const std::vector<std::string> tricky{
      "with space", "\"double\" 'single'", "a & b", "<in", ">out", "line\nbreak", "", "$HOME `id` *", "ção €"};
  const std::string script = "cat /proc/$$/cmdline";
  std::vector<std::string> arguments{"-c", script, "sh"};
  arguments.insert(arguments.end(), tricky.begin(), tricky.end());

  const ProcessResult result = ProcessRunner::RunAsync(Shell, arguments, {});

  std::string expected = Shell + '\0';
  for (const std::string& argument : arguments) {
    expected += argument + '\0';
  }
  EXPECT_EQ(result, ProcessResult(0, expected, ""));
}

TEST_F(ProcessRunnerTest, StandardInputIsAtItsEndFromTheStart) {
  // cat copies its standard input: it ends at once, with nothing written.
  EXPECT_EQ(ProcessRunner::RunAsync("/bin/cat", {}, {}), ProcessResult(0, "", ""));
}

// The descriptors this process lets every child inherit, whoever started it.
std::set<int> InheritableDescriptors() {
  std::set<int> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      descriptors.insert(fd);
    }
  }
  return descriptors;
}

TEST_F(ProcessRunnerTest, ChildHoldsNoDescriptorOfTheRunnersOwn) {
  std::set<int> expected = InheritableDescriptors();
  expected.insert({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});

  const ProcessResult result = RunScript("ls /proc/$$/fd");

  std::set<int> held;
  std::istringstream lines{std::string(result.StandardOutput())};
  for (int fd = 0; lines >> fd;) {
    held.insert(fd);
  }
  EXPECT_EQ(held, expected);
}

TEST_F(ProcessRunnerTest, ChildStartsWithDefaultSignalHandling) {
  // The browser host ignores SIGPIPE, and the thread that runs a dialog may block signals;
  // neither may reach the child.
  const Tests::Fixtures::IgnoredSigpipe ignoredSigpipe;
  sigset_t blocked;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGTERM);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

  // grep reports on itself: a shell blocks signals of its own now and then.
  const ProcessResult result = ProcessRunner::RunAsync("/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {});

  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  std::istringstream lines{std::string(result.StandardOutput())};
  std::string label;
  std::uint64_t blockedSignals = 1;
  std::uint64_t ignoredSignals = 1;
  lines >> label >> std::hex >> blockedSignals >> label >> ignoredSignals;
  EXPECT_EQ(blockedSignals, 0U) << result.ToString();
  // Signals above 31 belong to the C library, which sets up its own in the new program.
  EXPECT_EQ(ignoredSignals & 0x7FFF'FFFFU, 0U) << result.ToString();
}

TEST_F(ProcessRunnerTest, ReportsTheExitCodeWithWhateverTheChildWrote) {
  struct Case {
    std::string script;
    ProcessResult expected;
  };
  const std::vector<Case> cases{
      {"exit 0", ProcessResult(0, "", "")},
      {"echo out; echo err >&2; exit 1", ProcessResult(1, "out\n", "err\n")},
      {"printf 'no line end'; exit 255", ProcessResult(255, "no line end", "")},
      {"echo partial; kill -TERM $$", ProcessResult(128 + SIGTERM, "partial\n", "")},
      {"kill -KILL $$", ProcessResult(128 + SIGKILL, "", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunScript(c.script), c.expected);
  }
}

TEST_F(ProcessRunnerTest, DrainsLargeOutputOnBothStreamsWhole) {
  // All of standard error comes first: a runner that read standard output to its end
  // before touching standard error would block the child for good.
  const ProcessResult result = RunScript("seq 1 60000 >&2; seq 60001 120000; seq 120001 130000 >&2; exit 3");

  std::ostringstream expectedOutput;
  std::ostringstream expectedError;
  for (int i = 1; i <= 130000; ++i) {
    (i > 60000 && i <= 120000 ? expectedOutput : expectedError) << i << '\n';
  }
  ASSERT_GT(expectedOutput.str().size(), 300'000U);
  ASSERT_GT(expectedError.str().size(), 300'000U);
  EXPECT_EQ(result.ExitCode(), 3);
  EXPECT_TRUE(result.StandardOutput() == expectedOutput.str());
  EXPECT_TRUE(result.StandardError() == expectedError.str());
}

TEST_F(ProcessRunnerTest, DecodesBothStreamsAsUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases{
      {"well-formed text is kept", "ção € 😀", "ção € 😀"},
      {"a leading byte-order mark is dropped", "\xEF\xBB\xBF" "abc", "abc"},
      {"a byte-order mark alone is no text", "\xEF\xBB\xBF", ""},
      {"a byte-order mark before ill-formed text", "\xEF\xBB\xBF" "a\xFF", "a" + replacement},
      {"only the first byte-order mark is dropped", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"a later byte-order mark is text", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"a stray byte", "a\xFF" "b", "a" + replacement + "b"},
      {"a truncated sequence is one replacement", "a\xE2\x82", "a" + replacement},
      {"a truncated sequence before text", "\xF0\x9F\x98x", replacement + "x"},
      {"an overlong form", "\xC0\x80", replacement + replacement},
      {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteFile("bytes", c.bytes);
    EXPECT_EQ(RunScript("cat \"$1\"; cat \"$1\" >&2", {file}), ProcessResult(0, c.text, c.text));
  }
}

TEST_F(ProcessRunnerTest, ReplacesEachMaximalIllFormedSubpartOnce) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf8Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.Input));
    const std::string text = Tests::Fixtures::WithReplacements(c.PerSubpart);
    const std::string file = WriteFile("bytes", c.Input);
    EXPECT_EQ(RunScript("cat \"$1\"; cat \"$1\" >&2", {file}), ProcessResult(0, text, text));
  }
}

TEST_F(ProcessRunnerTest, FailsToStartWithTheSystemsReasonAndNotAsCancellation) {
  const std::string notExecutable = WriteFile("not-executable", "#!/bin/sh\necho ran\n");
  // Executable but neither a binary nor a script with "#!": only a shell would run it.
  const std::string noInterpreter = WriteFile("no-interpreter", "echo ran\n");
  std::filesystem::permissions(noInterpreter, std::filesystem::perms::owner_all);
  struct Case {
    std::string path;
    int error;
  };
  const std::vector<Case> cases{
      {(Directory() / "missing").string(), ENOENT},
      {notExecutable, EACCES},
      {Directory().string(), EACCES},
      {noInterpreter, ENOEXEC},
  };
  std::stop_source cancelled;
  cancelled.request_stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The start comes first: an already cancelled token does not hide its failure.
    for (const std::stop_token& token : {std::stop_token{}, cancelled.get_token()}) {
      try {
        static_cast<void>(ProcessRunner::RunAsync(c.path, {"x"}, token));
        ADD_FAILURE() << "started";
      } catch (const IOException& error) {
        EXPECT_THAT(error.Message(), HasSubstr(c.path));
        EXPECT_THAT(error.Message(), HasSubstr(std::system_category().message(c.error)));
      }
    }
  }
}

TEST_F(ProcessRunnerTest, RefusesANulCharacterThatNoArgumentCanCarry) {
  EXPECT_THROW(static_cast<void>(ProcessRunner::RunAsync("/bin/echo", {std::string("a\0b", 3)}, {})),
               ArgumentException);
  EXPECT_THROW(static_cast<void>(ProcessRunner::RunAsync(std::string("/bin/echo\0x", 11), {}, {})),
               ArgumentException);
}

TEST_F(ProcessRunnerTest, AlreadyCancelledTokenKillsTheChildAtOnce) {
  std::stop_source source;
  source.request_stop();
  // Without the kill the run would wait for the sleep.
  EXPECT_THROW(static_cast<void>(ProcessRunner::RunAsync("/bin/sleep", {"1000"}, source.get_token())),
               OperationCanceledException);
}

TEST_F(ProcessRunnerTest, CancellingKillsTheChildAndItsChildren) {
  struct Case {
    std::string name;
    std::string script;  // writes "<child pid> <grandchild pid>" to the FIFO in $1
  };
  const std::vector<Case> cases{
      {"child only", "echo \"$$ $$\" > \"$1\"; exec sleep 1000"},
      {"with a grandchild", "sleep 1000 & echo \"$$ $!\" > \"$1\"; echo never; wait"},
      {"with a grandchild after the child ended",
       "sleep 1000 & echo \"$$ $!\" > \"$1\"; exec sleep 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = MakeFifo("pids");
    std::stop_source source;
    auto run = std::async(std::launch::async, [&] { return RunScript(c.script, {fifo}, source.get_token()); });
    pid_t child = 0;
    pid_t grandchild = 0;
    std::istringstream(ReadFifo(fifo)) >> child >> grandchild;
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    const Core::Runtime::UniqueFd grandchildFd(OpenPidfd(grandchild));
    ASSERT_GE(grandchildFd.Get(), 0);

    source.request_stop();

    EXPECT_THROW(static_cast<void>(run.get()), OperationCanceledException);
    EXPECT_FALSE(ProcessExists(child)) << "the runner reaps its child before it returns";
    EXPECT_TRUE(WaitsForExit(grandchildFd.Get()));
    std::filesystem::remove(fifo);
  }
}

// A process as the child's script reports it: "<role> <pid>" on a line of its own.
struct ReportedProcess {
  std::string Role;  // "child", "descendant", or "ended" for one that ends by itself
  pid_t Pid = 0;
};

// Reads `count` reports from a FIFO that the child keeps open for writing.
std::vector<ReportedProcess> ReadReports(const std::string& fifo, std::size_t count) {
  std::ifstream reports(fifo);
  std::vector<ReportedProcess> read;
  for (ReportedProcess report; read.size() < count && reports >> report.Role >> report.Pid;) {
    read.push_back(report);
  }
  return read;
}

// Fields of /proc/PID/stat after the command name, which may hold spaces and parentheses:
// state, parent, process group.
struct ProcessPlace {
  pid_t Parent = 0;
  pid_t Group = 0;
};

ProcessPlace PlaceOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(file), {});
  ProcessPlace place;
  std::string state;
  std::istringstream(stat.substr(stat.rfind(')') + 1)) >> state >> place.Parent >> place.Group;
  return place;
}

// The children that the main thread of `pid` started; another thread's are not among them.
std::set<pid_t> MainThreadChildren(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::set<pid_t> children;
  for (pid_t child = 0; file >> child;) {
    children.insert(child);
  }
  return children;
}

// Watches a process that is not our child through a pidfd, and kills what a failed test left.
class WatchedProcess {
 public:
  explicit WatchedProcess(pid_t pid) : pidfd_(OpenPidfd(pid)) {}
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  WatchedProcess(WatchedProcess&& other) noexcept = default;
  WatchedProcess& operator=(WatchedProcess&&) = delete;
  ~WatchedProcess() {
    if (pidfd_) {
      SendSignal(pidfd_.Get(), SIGKILL);
    }
  }

  [[nodiscard]] bool Watching() const { return static_cast<bool>(pidfd_); }
  [[nodiscard]] bool Ends() const { return WaitsForExit(pidfd_.Get()); }

 private:
  Core::Runtime::UniqueFd pidfd_;
};

struct CancelOnExit {
  std::stop_source& Source;
  ~CancelOnExit() { Source.request_stop(); }
};

TEST_F(ProcessRunnerTest, CancellingKillsDescendantsThatLeftTheProcessGroup) {
  struct Case {
    std::string name;
    // Runs with the FIFO in $1 and the group spawner in $2; each process reports itself once
    // it stands where the case puts it, and the FIFO stays open until the tree is killed.
    std::string script;
    std::size_t reports;
    bool startedBySecondThread;
  };
  const std::string start = "exec 3>\"$1\"; echo child $$ >&3; ";
  const std::vector<Case> cases{
      {"a grandchild in a session of its own",
       start + "setsid sh -c 'echo descendant $$ >&3; exec sleep 1000' & wait", 2, false},
      {"a grandchild in a process group of its own",
       start + "exec \"$2\" main /bin/sh -c 'echo descendant $$ >&3; exec sleep 1000'", 2, false},
      {"a grandchild in a process group of its own, started by a second thread",
       start + "exec \"$2\" thread /bin/sh -c 'echo descendant $$ >&3; exec sleep 1000'", 2, true},
      {"a great-grandchild that left its parent's session as well",
       start + "setsid sh -c 'echo descendant $$ >&3; "
               "setsid sh -c \"echo descendant \\$\\$ >&3; exec sleep 1000\" & wait' & exec sleep 1000",
       3, false},
      {"a grandchild that has ended before it, unreaped",
       start + "sh -c 'echo ended $$ >&3' & setsid sh -c 'echo descendant $$ >&3; exec sleep 1000' & "
               "exec sleep 1000",
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = MakeFifo("reports");
    std::stop_source source;
    auto run = std::async(std::launch::async,
                          [&] { return RunScript(c.script, {fifo, KOVRA_GROUP_SPAWNER}, source.get_token()); });
    // A failed assertion leaves the scope while the run still waits: the run's end is awaited
    // there, so cancel first.
    const CancelOnExit cancelOnExit{source};
    const std::vector<ReportedProcess> reports = ReadReports(fifo, c.reports);
    std::filesystem::remove(fifo);
    ASSERT_EQ(reports.size(), c.reports);
    ASSERT_EQ(reports[0].Role, "child");
    const pid_t child = reports[0].Pid;
    std::set<pid_t> tree{child};
    std::vector<WatchedProcess> descendants;
    for (const ReportedProcess& report : reports) {
      if (report.Pid == child) {
        continue;
      }
      WatchedProcess watched(report.Pid);
      ASSERT_TRUE(watched.Watching()) << report.Pid;
      if (report.Role == "ended") {
        ASSERT_TRUE(watched.Ends()) << "ends by itself: " << report.Pid;
        continue;
      }
      // Each one is still a descendant, but out of reach of a kill of the child's group.
      const ProcessPlace place = PlaceOf(report.Pid);
      EXPECT_TRUE(tree.contains(place.Parent)) << report.Pid;
      EXPECT_NE(place.Group, child) << report.Pid;
      tree.insert(report.Pid);
      descendants.push_back(std::move(watched));
    }
    if (c.startedBySecondThread) {
      EXPECT_FALSE(MainThreadChildren(child).contains(reports[1].Pid));
    }

    source.request_stop();

    EXPECT_THROW(static_cast<void>(run.get()), OperationCanceledException);
    EXPECT_FALSE(ProcessExists(child)) << "the runner reaps its child before it returns";
    for (std::size_t i = 0; i < descendants.size(); ++i) {
      EXPECT_TRUE(descendants[i].Ends()) << "descendant " << i + 1;
    }
  }
}

}  // namespace
}  // namespace Zentravo::Kovra::Platform::Unix
