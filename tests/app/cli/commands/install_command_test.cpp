/*
 * Runs the install and uninstall commands against a temporary home folder and checks exit codes,
 * printed lines and the files left on disk. The fixture fills an environment with that home, a
 * fixed executable path and a working directory, and its helper passes it to the command inside
 * the dispatcher's error guard, so a test sees a failure as a code and a text. Tests prepare files
 * or change the environment first, then run, then read the folder back. The last two tests go
 * through the whole dispatcher without that environment, and so keep to dry runs.
 */
#include "app/cli/commands/install_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli/cli_app.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/registration/native_host_registration.hpp"
#include "core/runtime/errors.hpp"
#include "kovra/build_settings.hpp"
#include "tests/fixtures/file_size_limit.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

namespace fs = std::filesystem;
using Registration::NativeHostRegistration;
using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::RunWithFileSizeLimit;
using Tests::Fixtures::TempDir;
using Ids = std::vector<std::string>;

const std::string IdA = "abcdefghijklmnopabcdefghijklmnop";
// IdA reversed, still 32 letters from a to p. It sorts after IdA, so a list that starts with IdB
// cannot be the result of sorting.
const std::string IdB = "ponmlkjihgfedcbaponmlkjihgfedcba";
// Already absolute and free of dot segments, so it reaches the manifests unchanged. No test
// creates a file there.
const std::string Host = "/opt/zentravo/kovra/zentravo-kovra";
const std::string FirefoxId(BuildSettings::FirefoxExtensionId);

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps every byte for the exact comparisons. A file that cannot be opened reads as
  // an empty string, so the caller's comparison fails instead of throwing.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is flushed and closed at the end of this statement, so the text is in place
  // before the command under test runs.
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry of one directory (hidden ones too), sorted.
std::vector<std::string> Entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; without the sort the comparisons would depend on the
  // file system.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the path itself: for a symlink this is the link's own mode, not that of its target.
fs::perms PermissionsOf(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// Every regular file under `root`, relative to it, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are left out, so an empty result can still mean that empty directories remain.
    if (entry.is_regular_file()) {
      files.push_back(fs::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct RunOutcome {
  int code;
  std::string out;
  std::string error;
};

class InstallCommandTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with an empty home and
  // these defaults, and may change environment_ freely.
  InstallCommandTest() {
    environment_.Metadata = {};  // no store ids, whatever this build was given
    environment_.Home = home_.Path().string();
    environment_.ExecutablePath = "/usr/local/bin/zentravo-kovra";
    // Relative host paths are resolved against this value and not the test process's own
    // directory: "bin/x" becomes "/opt/bin/x".
    environment_.WorkingDirectory = "/opt";
  }

  // The four per-user manifest paths under the home folder, in plan order.
  [[nodiscard]] std::vector<std::string> UserFiles() const {
    // Tests rely on the positions: 0 to 2 hold the Chromium form of the manifest, 3 the Firefox
    // form. An inserted path would shift those indexes.
    const std::string home = home_.Path().string();
    return {home + "/.config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json",
            home + "/.config/chromium/NativeMessagingHosts/pt.zentravo.kovra.json",
            home + "/.config/microsoft-edge/NativeMessagingHosts/pt.zentravo.kovra.json",
            home + "/.mozilla/native-messaging-hosts/pt.zentravo.kovra.json"};
  }

  // Runs the command as the dispatcher would, error lines included.
  RunOutcome Run(const std::vector<std::string>& args, bool uninstall = false) {
    StringTextWriter out;
    StringTextWriter error;
    // The guard turns exceptions into a code and an error text: 2 for usage errors, 1 for other
    // failures. Lines written to `out` before a failure are kept, which lets tests see how far the
    // command got.
    const int code = CliApp::RunGuarded([&] { return InstallCommand::Run(args, uninstall, out, environment_); }, error);
    return {code, out.Text(), error.Text()};
  }

  TempDir home_;
  InstallCommand::Environment environment_;
};

TEST_F(InstallCommandTest, DryRunPrintsThePlanAndWritesNothing) {
  const RunOutcome install = Run({"--dry-run", "--chrome-extension-id", IdA, "--host-path", Host});
  EXPECT_EQ(install.code, 0);
  const std::vector<std::string> files = UserFiles();
  EXPECT_EQ(install.out, "escrever " + files[0] + "\nescrever " + files[1] + "\nescrever " + files[2] + "\nescrever " +
                             files[3] + "\nHost pt.zentravo.kovra registado para " + Host + ".\n");
  EXPECT_EQ(install.error, "");
  // An empty home also rules out the parent folders, not only the manifests.
  EXPECT_TRUE(fs::is_empty(home_.Path()));

  const RunOutcome uninstall = Run({"--dry-run", "--chrome-extension-id", IdA}, true);
  EXPECT_EQ(uninstall.code, 0);
  // "remover" is one letter shorter than "escrever", so two spaces follow it and the paths of both
  // plans line up.
  EXPECT_EQ(uninstall.out, "remover  " + files[0] + "\nremover  " + files[1] + "\nremover  " + files[2] +
                               "\nremover  " + files[3] + "\nHost removido.\n");
  EXPECT_TRUE(fs::is_empty(home_.Path()));
}

TEST_F(InstallCommandTest, InstallWritesTheFourManifestsByteForByte) {
  // An older manifest, longer than the new one, is replaced, not overwritten in place.
  WriteFile(UserFiles()[1], std::string(4096, 'x'));
  const RunOutcome run = Run({"--chrome-extension-id", IdA, "--host-path", Host});
  ASSERT_EQ(run.code, 0) << run.error;
  const std::string head =
      "{\n"
      "  \"name\": \"pt.zentravo.kovra\",\n"
      "  \"description\": \"Zentravo Zozerirezive: assinatura com o certificado digital do "
      "pr\\u00F3prio signat\\u00E1rio\",\n"
      "  \"path\": \"/opt/zentravo/kovra/zentravo-kovra\",\n"
      "  \"type\": \"stdio\",\n";
  // The text ends at the brace, with no newline after it.
  const std::string chromium = head + "  \"allowed_origins\": [\n    \"chrome-extension://" + IdA + "/\"\n  ]\n}";
  const std::string firefox = head + "  \"allowed_extensions\": [\n    \"" + FirefoxId + "\"\n  ]\n}";
  const std::vector<std::string> files = UserFiles();
  EXPECT_EQ(ReadFile(files[0]), chromium);
  // This path held 4096 bytes of "x" before the run; any leftover tail would break the equality.
  EXPECT_EQ(ReadFile(files[1]), chromium);
  EXPECT_EQ(ReadFile(files[2]), chromium);
  EXPECT_EQ(ReadFile(files[3]), firefox);
  // The count also shows that no temporary file stays beside the manifests.
  EXPECT_EQ(FilesUnder(home_.Path()).size(), 4U);
}

TEST_F(InstallCommandTest, UninstallRemovesTheFilesAndLeavesTheDirectories) {
  ASSERT_EQ(Run({"--chrome-extension-id", IdA, "--host-path", Host}).code, 0);
  // A manifest of some other program in the same folder: uninstall must delete by file name and
  // not clear the folder.
  const fs::path unrelated = home_.Path() / ".config/chromium/NativeMessagingHosts/other.json";
  WriteFile(unrelated, "{}");

  const RunOutcome first = Run({"--chrome-extension-id", IdA}, true);
  EXPECT_EQ(first.code, 0) << first.error;
  EXPECT_EQ(FilesUnder(home_.Path()), std::vector<std::string>{".config/chromium/NativeMessagingHosts/other.json"});
  // The directories stay even where the manifest was their only content.
  for (const std::string& file : UserFiles()) {
    EXPECT_TRUE(fs::is_directory(fs::path(file).parent_path())) << file;
  }
  // Nothing left to delete: the same lines, and success.
  const RunOutcome second = Run({"--chrome-extension-id", IdA}, true);
  EXPECT_EQ(second.code, 0) << second.error;
  EXPECT_EQ(second.out, first.out);
}

TEST_F(InstallCommandTest, UninstallPassesOverAFolderThatIsAFile) {
  ASSERT_EQ(Run({"--chrome-extension-id", IdA, "--host-path", Host}).code, 0);
  // Where the Chromium folder should be there is a regular file: its manifest cannot exist.
  const fs::path blocker = home_.Path() / ".config/chromium";
  // Removes the folder with its manifest, so that a file can take the same name. A lookup below it
  // then fails because a parent is not a directory, which is a different system error from a
  // missing file, and uninstall has to accept both as "already gone".
  fs::remove_all(blocker);
  WriteFile(blocker, "not a folder");

  const RunOutcome run = Run({"--chrome-extension-id", IdA}, true);
  EXPECT_EQ(run.code, 0) << run.error;
  EXPECT_EQ(run.error, "");
  const std::vector<std::string> files = UserFiles();
  EXPECT_EQ(run.out, "remover  " + files[0] + "\nremover  " + files[1] + "\nremover  " + files[2] + "\nremover  " +
                         files[3] + "\nHost removido.\n");
  // The blocked path is second in the plan, so this also shows that the third and fourth manifests
  // are still deleted after it.
  EXPECT_EQ(FilesUnder(home_.Path()), std::vector<std::string>{".config/chromium"});
  EXPECT_EQ(ReadFile(blocker), "not a folder");
}

TEST_F(InstallCommandTest, FailedWriteLeavesTheOldManifestWholeAndNoTemporary) {
  // A size limit makes the write fail part-way, as a full disk would.
  const std::vector<std::string> files = UserFiles();
  const std::string old = "{\"name\": \"the manifest of an earlier install\"}";
  WriteFile(files[0], old);
  // The new manifest is longer than 64 bytes, so its write cannot finish. The old text was written
  // before the limit applies.
  const ChildOutcome run = RunWithFileSizeLimit(64, [&] {
    const RunOutcome outcome = Run({"--chrome-extension-id", IdA, "--host-path", Host});
    return ChildOutcome{outcome.code, outcome.out, outcome.error};
  });
  EXPECT_EQ(run.ExitCode, 1);
  // The line for a file is printed before its write is tried, and the plan stops there: the other
  // three paths are not mentioned.
  EXPECT_EQ(run.Out, "escrever " + files[0] + "\n");
  EXPECT_EQ(run.Error, "ERRO: Could not write '" + files[0] + "': File too large\n");
  EXPECT_EQ(ReadFile(files[0]), old);
  // Entries includes hidden names, so a leftover temporary would show here whatever it was called.
  EXPECT_EQ(Entries(fs::path(files[0]).parent_path()), std::vector<std::string>{"pt.zentravo.kovra.json"});
  EXPECT_EQ(FilesUnder(home_.Path()).size(), 1U);
}

TEST_F(InstallCommandTest, SymlinkAtAManifestPathIsReplacedNotFollowed) {
  const std::vector<std::string> files = UserFiles();
  const fs::path target = home_.Path() / "elsewhere.json";
  const fs::path missing = home_.Path() / "missing.json";
  WriteFile(target, "someone else's file");
  fs::create_directories(fs::path(files[0]).parent_path());
  // Writing through this link would change the target, which belongs to someone else; line by line
  // the test later checks both ends.
  fs::create_symlink(target, files[0]);
  fs::create_directories(fs::path(files[3]).parent_path());
  // Following this link would create missing.json, so its absence at the end proves that the link
  // itself was replaced.
  fs::create_symlink(missing, files[3]);  // a dangling one

  ASSERT_EQ(Run({"--chrome-extension-id", IdA, "--host-path", Host}).code, 0);
  for (const std::string& file : {files[0], files[3]}) {
    // symlink_status is needed here: a plain status call would follow a surviving link and report
    // its target as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
  }
  EXPECT_EQ(ReadFile(files[0]), NativeHostRegistration::ChromiumManifestJson(Host, Ids{IdA}));
  EXPECT_EQ(ReadFile(files[3]), NativeHostRegistration::FirefoxManifestJson(Host, Ids{FirefoxId}));
  EXPECT_EQ(ReadFile(target), "someone else's file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
}

TEST_F(InstallCommandTest, NewManifestsFollowTheUmaskAndReplacedOnesKeepTheirMode) {
  const std::vector<std::string> files = UserFiles();
  WriteFile(files[1], "old");
  fs::permissions(files[1], fs::perms::owner_read | fs::perms::owner_write);
  // The umask belongs to the whole process, so it is put back before the ASSERT below, which
  // leaves the test at once on failure.
  const mode_t saved = ::umask(027);
  const RunOutcome run = Run({"--chrome-extension-id", IdA, "--host-path", Host});
  ::umask(saved);
  ASSERT_EQ(run.code, 0) << run.error;
  // New files: 0666 without the bits of 027 is 0640, read and write for the owner and read for the
  // group.
  const fs::perms userAndGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  EXPECT_EQ(PermissionsOf(files[0]), userAndGroup);
  // The earlier 0600 is kept; taking the mode from the umask would have opened the file to the
  // group.
  EXPECT_EQ(PermissionsOf(files[1]), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(PermissionsOf(files[3]), userAndGroup);
}

TEST_F(InstallCommandTest, HostPathIsMadeAbsoluteAgainstTheWorkingDirectory) {
  // hostPaths holds the values of zero or more --host-path options, in command-line order;
  // expected is the path in the final line.
  struct Case {
    std::vector<std::string> hostPaths;
    std::string expected;
  };
  // A relative value is joined to /opt, then dot segments and doubled slashes are resolved:
  // "../usr//bin/zentravo-kovra" gives "/opt/../usr//bin/zentravo-kovra", then
  // "/usr/bin/zentravo-kovra". At the root, ".." has nowhere to go and stays at "/".
  for (const Case& c : std::vector<Case>{
           {{"bin/zentravo-kovra"}, "/opt/bin/zentravo-kovra"},
           {{"./a/../b/./zentravo-kovra"}, "/opt/b/zentravo-kovra"},
           {{"../usr//bin/zentravo-kovra"}, "/usr/bin/zentravo-kovra"},
           {{"/opt/bin/.."}, "/opt"},  // a final dot segment leaves no separator
           {{"bin/."}, "/opt/bin"},
           {{"."}, "/opt"},
           {{"/.."}, "/"},
           {{"bin/"}, "/opt/bin/"},                  // a written trailing separator stays
           {{"/first", "/x/../second"}, "/second"},  // the last one counts
           {{}, "/usr/local/bin/zentravo-kovra"},    // the running executable
       }) {
    std::vector<std::string> args{"--dry-run", "--chrome-extension-id", IdA};
    for (const std::string& path : c.hostPaths) {
      args.push_back("--host-path=" + path);
    }
    const RunOutcome run = Run(args);
    EXPECT_EQ(run.code, 0) << run.error;
    // Only the end is compared, because the plan lines before it do not depend on the host path.
    EXPECT_TRUE(run.out.ends_with("Host pt.zentravo.kovra registado para " + c.expected + ".\n")) << run.out;
  }
  // The cases above are dry runs; this real install shows that the absolute form is also what the
  // manifest stores.
  ASSERT_EQ(Run({"--chrome-extension-id", IdA, "--host-path", "bin/zentravo-kovra"}).code, 0);
  EXPECT_NE(ReadFile(UserFiles()[0]).find("\"path\": \"/opt/bin/zentravo-kovra\""), std::string::npos);
}

TEST_F(InstallCommandTest, UnknownExecutableWithoutHostPathIsAUsageError) {
  // With no known executable there is no default host path, so the option becomes compulsory.
  environment_.ExecutablePath.reset();
  const RunOutcome run = Run({"--chrome-extension-id", IdA});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.error,
            "ERRO: não foi possível determinar o caminho do executável; use --host-path\nUse «zentravo-kovra help».\n");
}

TEST_F(InstallCommandTest, EmptyHostPathIsAnUnexpectedFailure) {
  // An empty value is not the same as a missing option: the running executable is not used in its
  // place. The failure is reported with its exception type, code 1 and no pointer to the help.
  const RunOutcome run = Run({"--chrome-extension-id", IdA, "--host-path="});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.error,
            "ERRO inesperado (ArgumentException): The value cannot be an empty string. (Parameter 'path')\n");
}

TEST_F(InstallCommandTest, HostPathThatIsNotUtf8IsAUsageError) {
  // The byte E3 opens a three-byte sequence in UTF-8, and the "o" after it cannot continue one.
  // The hex escape ends before that "o", which is not a hex digit.
  const RunOutcome run = Run({"--chrome-extension-id", IdA, "--host-path", "/opt/jo\xE3o/zentravo-kovra"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(
      run.error,
      "ERRO: The executable path is not valid UTF-8 text. (Parameter 'executablePath')\nUse «zentravo-kovra help».\n");
  EXPECT_TRUE(fs::is_empty(home_.Path()));
}

TEST_F(InstallCommandTest, BadChromiumIdIsAUsageErrorBeforeAnyLine) {
  for (const bool uninstall : {false, true}) {
    // One id has the right length but a capital letter, the other only valid letters but 31 of
    // them.
    for (const std::string& id : Ids{"Abcdefghijklmnopabcdefghijklmnop", std::string(31, 'a')}) {
      // The valid Chrome id comes first, so the empty output below shows that every id is checked
      // before the first plan line is printed.
      const RunOutcome run = Run({"--chrome-extension-id", IdA, "--edge-extension-id", id}, uninstall);
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.error, "ERRO: '" + id +
                               "' is not a Chrome/Edge extension id (32 letters a-p). "
                               "(Parameter 'chromiumExtensionIds')\nUse «zentravo-kovra help».\n");
    }
  }
  EXPECT_TRUE(fs::is_empty(home_.Path()));
}

TEST_F(InstallCommandTest, UsageErrorKeepsTheArgumentErrorAsInner) {
  StringTextWriter out;
  // Calls the command directly, because the guard used by the fixture's Run would reduce the
  // exception to text and lose the inner one.
  try {
    (void)InstallCommand::Run({"--chrome-extension-id", "bad"}, false, out, environment_);
    FAIL() << "no error";
  } catch (const CliUsageException& error) {
    ASSERT_TRUE(error.Inner());
    try {
      // Rethrowing is how the type behind an exception pointer is reached. An inner error of
      // another type would pass this catch and fail the test.
      std::rethrow_exception(error.Inner());
    } catch (const Core::Runtime::ArgumentException& inner) {
      EXPECT_EQ(inner.ParamName(), "chromiumExtensionIds");
      EXPECT_EQ(inner.Message(), error.Message());
    }
  }
}

TEST_F(InstallCommandTest, MissingChromiumIdsIsTheBuildInfoUsageError) {
  for (const bool uninstall : {false, true}) {
    // No store ids in the environment and none on the command line: even a dry run, in either
    // direction, is refused.
    const RunOutcome run = Run({"--dry-run", "--host-path", Host}, uninstall);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.error.starts_with("ERRO: o canal de produção precisa dos IDs das extensões publicadas"))
        << run.error;
  }
}

TEST_F(InstallCommandTest, ExtensionIdsInOrder) {
  // Store ids first, then the Chrome values, then the Edge values, whatever their places
  // on the command line; repetitions listed once. Firefox: the built-in id first.
  const std::array<BuildInfo::MetadataPair, 1> metadata{{{BuildInfo::ChromeStoreExtensionIdKey, IdB}}};
  // Supplies IdB as the store id for Chrome; the other tests run with no metadata.
  environment_.Metadata = metadata;
  const std::string third(32, 'c');
  // The Edge id is given first but must come last. IdB is both the store id and a Chrome value,
  // and keeps its earlier place: IdB, then IdA, then the repeated IdB dropped, then the Edge id.
  ASSERT_EQ(Run({"--edge-extension-id", third, "--chrome-extension-id", IdA, "--chrome-extension-id", IdB,
                 "--firefox-extension-id", "x@y", "--firefox-extension-id", FirefoxId, "--firefox-extension-id", "x@y",
                 "--host-path", Host})
                .code,
            0);
  EXPECT_EQ(ReadFile(UserFiles()[0]), NativeHostRegistration::ChromiumManifestJson(Host, Ids{IdB, IdA, third}));
  // The built-in id leads although it was typed between the two "x@y" values; its repetition and
  // the second "x@y" are dropped.
  EXPECT_EQ(ReadFile(UserFiles()[3]), NativeHostRegistration::FirefoxManifestJson(Host, Ids{FirefoxId, "x@y"}));
}

TEST_F(InstallCommandTest, WriteFailureStopsAtThatFile) {
  // A home folder that is a regular file: the first directory cannot be made.
  const fs::path file = home_.Path() / "not-a-directory";
  WriteFile(file, "");
  environment_.Home = file.string();
  const RunOutcome run = Run({"--chrome-extension-id", IdA, "--host-path", Host});
  EXPECT_EQ(run.code, 1);
  // The first line is already out when creating its directory fails, and no later path follows.
  EXPECT_EQ(run.out,
            "escrever " + file.string() + "/.config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json\n");
  EXPECT_TRUE(run.error.starts_with("ERRO: Could not create the directory '" + file.string())) << run.error;
  // A single newline means no help line, which sets this failure, with code 1, apart from a usage
  // error.
  EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1);
}

TEST_F(InstallCommandTest, OptionErrorsAreUsageErrors) {
  EXPECT_EQ(Run({"--dry-run=yes"}).error, "ERRO: --dry-run não leva valor\nUse «zentravo-kovra help».\n");
  EXPECT_EQ(Run({"--layout", "linux"}, true).code, 2);
}

TEST(InstallDispatchTest, DispatcherRunsInstallAndUninstall) {
  StringTextWriter out;
  StringTextWriter error;
  // The environment is not passed here, so --dry-run is what keeps the user's real home folder
  // untouched.
  EXPECT_EQ(
      CliApp::RunAsync({"install", "--dry-run", "--chrome-extension-id", IdA, "--host-path", "/k"}, Io(out, error)), 0);
  EXPECT_EQ(CliApp::RunAsync({"uninstall", "--dry-run", "--chrome-extension-id", IdA}, Io(out, error)), 0);
  EXPECT_EQ(error.Text(), "");
  // Both runs append to the same writer: the install text is somewhere in the middle, the
  // uninstall text at the end.
  EXPECT_NE(out.Text().find("Host pt.zentravo.kovra registado para /k.\n"), std::string::npos);
  EXPECT_TRUE(out.Text().ends_with("\nHost removido.\n"));
}

TEST(InstallDispatchTest, RunningExecutableIsTheDefaultHostPath) {
  StringTextWriter out;
  StringTextWriter error;
  EXPECT_EQ(CliApp::RunAsync({"install", "--dry-run", "--chrome-extension-id", IdA}, Io(out, error)), 0);
  // On Linux this link names the running program, which here is the test binary itself.
  EXPECT_TRUE(out.Text().ends_with(" registado para " + fs::read_symlink("/proc/self/exe").string() + ".\n"))
      << out.Text();
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
