/*
 * Runs the manifests command in-process and compares its exit code, its printed lines and the
 * bytes it leaves on disk with what the packaging builders return. RunManifests captures one run,
 * and ExpectWritten turns the builders' file list into the expected output while reading each file
 * back. Tests that write do so under a TempDir of their own, while the path under /nonexistent
 * serves runs that must fail before writing. The last two tests enter through CliApp::RunAsync
 * instead, so they also cover the dispatch by command name and the ids embedded in the build.
 */
#include "app/cli/commands/manifests_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli/cli_app.hpp"
#include "app/registration/native_host_registration.hpp"
#include "app/registration/package_layout.hpp"
#include "app/registration/windows_installer_files.hpp"
#include "kovra/build_settings.hpp"
#include "tests/fixtures/file_size_limit.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

namespace fs = std::filesystem;
using Registration::NativeHostRegistration;
using Registration::PackageLayout;
using Registration::PackagingFile;
using Registration::TargetOs;
using Registration::WindowsInstallerFiles;
using ::testing::ElementsAre;
using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::RunWithFileSizeLimit;
using Tests::Fixtures::TempDir;
using Ids = std::vector<std::string>;

// The 16 letters a to p written twice, which gives exactly the 32 letters in a-p that the command
// demands of a Chrome or Edge id.
const std::string IdA = "abcdefghijklmnopabcdefghijklmnop";
// The command puts this id into the Firefox manifest by itself: tests that pass no
// --firefox-extension-id still expect it, and an id given by option comes after it.
const std::string FirefoxId(BuildSettings::FirefoxExtensionId);
// Follows the "ERRO:" line when the exit code is 2. A failed write ends with code 1 and does not
// carry it.
const std::string UsageHint = "Use «zentravo-kovra help».\n";

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened yields an
// empty string, not an error, so a missing file shows up as a mismatch with the expected text.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct RunOutcome {
  int code;
  std::string out;
  std::string error;
};

// Runs the command as the dispatcher would, with no store ids whatever this build was given.
RunOutcome RunManifests(const std::vector<std::string>& args) {
  StringTextWriter out;
  StringTextWriter error;
  // Run is handed only `out`, so whatever ends up in `error` was put there by RunGuarded, which
  // turns an exception into the message and the exit code that the tests check.
  const int code = CliApp::RunGuarded([&] { return ManifestsCommand::Run(args, out, {}); }, error);
  return {code, out.Text(), error.Text()};
}

// The "escrever" lines for these files under `folder`, and the files' texts checked there.
std::string ExpectWritten(const fs::path& folder, const std::vector<PackagingFile>& files) {
  // Lines are joined in the order of `files`, so comparing the result with a run's output also
  // checks the order of writing.
  std::string lines;
  for (const PackagingFile& file : files) {
    // The path is joined as text because it must equal the printed one character for character;
    // pass a folder without a trailing slash.
    const std::string path = folder.string() + "/" + file.RelativePath();
    lines += "escrever " + path + "\n";
    // A non-fatal check, since GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value. The loop goes on and reports each file that differs.
    EXPECT_EQ(ReadFile(path), file.Text()) << path;
  }
  return lines;
}

TEST(ManifestsCommandTest, MsiIsTheDefaultLayout) {
  const TempDir staging;
  const fs::path out = staging.Path() / "msi" / "nested";  // parents are created
  const RunOutcome run = RunManifests({"--out", out.string(), "--chrome-extension-id", IdA});
  ASSERT_EQ(run.code, 0) << run.error;
  // No --layout is given, yet the installer files are expected. Both sides get their names from
  // the same builder, so the literals below are what pins the first manifest's name and
  // Channel.wxi as the last line.
  EXPECT_EQ(run.out, ExpectWritten(out, WindowsInstallerFiles::Build(Ids{IdA}, Ids{FirefoxId})));
  EXPECT_THAT(run.out, ::testing::HasSubstr("/pt.zentravo.kovra.chromium.json\nescrever "));
  EXPECT_TRUE(run.out.ends_with("/Channel.wxi\n"));
}

TEST(ManifestsCommandTest, LinuxLayoutWritesTheFiveSystemManifests) {
  const TempDir staging;
  const RunOutcome run = RunManifests({"--layout", "linux", "--out", staging.Path().string(), "--chrome-extension-id",
                                       IdA, "--firefox-extension-id", "x@y"});
  ASSERT_EQ(run.code, 0) << run.error;
  // "x@y" is expected after the built-in Firefox id, so the option adds to the list and does not
  // replace it.
  const std::vector<PackagingFile> files =
      ManifestsCommand::SystemLayoutFiles(TargetOs::Linux, Ids{IdA}, Ids{FirefoxId, "x@y"});
  std::vector<std::string> paths;
  for (const PackagingFile& file : files) {
    paths.push_back(file.RelativePath());
  }
  // ElementsAre fixes the number and the order of the paths, which the indexes 0 and 4 below rely
  // on.
  EXPECT_THAT(paths, ElementsAre("etc/opt/chrome/native-messaging-hosts/pt.zentravo.kovra.json",
                                 "etc/chromium/native-messaging-hosts/pt.zentravo.kovra.json",
                                 "etc/opt/edge/native-messaging-hosts/pt.zentravo.kovra.json",
                                 "usr/lib/mozilla/native-messaging-hosts/pt.zentravo.kovra.json",
                                 "usr/lib64/mozilla/native-messaging-hosts/pt.zentravo.kovra.json"));
  // The manifest names the host where it will be installed, not under the staging folder that the
  // file was written to.
  EXPECT_EQ(files[0].Text(),
            NativeHostRegistration::ChromiumManifestJson("/opt/zentravo/kovra/zentravo-kovra", Ids{IdA}));
  EXPECT_EQ(files[4].Text(),
            NativeHostRegistration::FirefoxManifestJson("/opt/zentravo/kovra/zentravo-kovra", Ids{FirefoxId, "x@y"}));
  EXPECT_EQ(run.out, ExpectWritten(staging.Path(), files));
}

TEST(ManifestsCommandTest, MacOsLayoutAddsTheUninstallScript) {
  const TempDir staging;
  // The "--layout=macos" spelling is used here, so that both ways of giving an option its value
  // are exercised in this suite.
  const RunOutcome run =
      RunManifests({"--layout=macos", "--out", staging.Path().string(), "--chrome-extension-id", IdA});
  ASSERT_EQ(run.code, 0) << run.error;
  const std::vector<PackagingFile> files =
      ManifestsCommand::SystemLayoutFiles(TargetOs::MacOs, Ids{IdA}, Ids{FirefoxId});
  // Four browser manifests and the script. This has to be fatal, because the checks below index up
  // to files[4].
  ASSERT_EQ(files.size(), 5U);
  EXPECT_EQ(files[1].RelativePath(),
            "Library/Application Support/Chromium/NativeMessagingHosts/pt.zentravo.kovra.json");
  EXPECT_NE(files[0].Text().find("\"path\": \"/Library/Application Support/Zentravo/Kovra/zentravo-kovra\""),
            std::string::npos);
  EXPECT_EQ(files[4].RelativePath(), "Library/Application Support/Zentravo/Kovra/uninstall.sh");
  // The script receives absolute installed paths with a leading slash, whereas RelativePath() has
  // none. For example, "Library/Google/..." in the staging folder becomes "/Library/Google/..." in
  // the script.
  EXPECT_EQ(files[4].Text(), PackageLayout::BuildMacUninstallScript(Ids{
                                 "/Library/Google/Chrome/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Application Support/Chromium/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Microsoft/Edge/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Application Support/Mozilla/NativeMessagingHosts/pt.zentravo.kovra.json",
                             }));
  EXPECT_EQ(run.out, ExpectWritten(staging.Path(), files));
}

TEST(ManifestsCommandTest, PrintInstallDirNeedsNeitherOutNorIds) {
  EXPECT_EQ(RunManifests({"--layout", "linux", "--print-install-dir"}).out, "/opt/zentravo/kovra\n");
  // The two options come in the opposite order from the call above, and the result must not depend
  // on it.
  const RunOutcome mac = RunManifests({"--print-install-dir", "--layout", "macos"});
  EXPECT_EQ(mac.code, 0);
  EXPECT_EQ(mac.out, "/Library/Application Support/Zentravo/Kovra\n");
  EXPECT_EQ(mac.error, "");
}

TEST(ManifestsCommandTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Layout names are case-sensitive, so "MSI" is refused, and an empty one leaves two blanks in
  // the message. The default layout has no install directory to print. An Edge id is reported
  // under the same parameter name as a Chrome one, and a bad id is refused even when it follows a
  // good one.
  for (const Case& c : std::vector<Case>{
           {{"--layout", "MSI", "--out", "/x"}, "--layout desconhecido: MSI (msi, linux ou macos)"},
           {{"--layout=", "--print-install-dir"}, "--layout desconhecido:  (msi, linux ou macos)"},
           {{"--print-install-dir"}, "--print-install-dir só existe com --layout linux|macos"},
           {{"--layout", "linux", "--chrome-extension-id", IdA}, "indique --out PASTA"},
           {{"--out", "/nonexistent/x", "--edge-extension-id", "q"},
            "'q' is not a Chrome/Edge extension id (32 letters a-p). (Parameter 'chromiumExtensionIds')"},
           {{"--layout", "linux", "--out", "/nonexistent/x", "--chrome-extension-id", IdA, "--chrome-extension-id",
             std::string(33, 'a')},
            "'" + std::string(33, 'a') +
                "' is not a Chrome/Edge extension id (32 letters a-p). (Parameter 'chromiumExtensionIds')"},
           {{"--out", "/x", "--host-path", "/y"}, "opção desconhecida: --host-path"},
       }) {
    const RunOutcome run = RunManifests(c.args);
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.error, "ERRO: " + c.message + "\n" + UsageHint);
  }
  // Without any store id the run is a usage error too. Only the start of the message is compared.
  const RunOutcome missingIds = RunManifests({"--out", "/nonexistent/x"});
  EXPECT_EQ(missingIds.code, 2);
  EXPECT_TRUE(missingIds.error.starts_with("ERRO: o canal de produção precisa dos IDs")) << missingIds.error;
}

TEST(ManifestsCommandTest, TrailingSeparatorIsNotDoubledAndReRunsGiveTheSameBytes) {
  const TempDir staging;
  const std::vector<std::string> args{
      "--layout", "linux", "--out", staging.Path().string() + "/", "--chrome-extension-id", IdA};
  // The folder ends in "/" here. Joining it blindly to a relative path would print "//", which is
  // searched for in the whole output.
  const RunOutcome first = RunManifests(args);
  ASSERT_EQ(first.code, 0) << first.error;
  EXPECT_EQ(first.out.find("//"), std::string::npos) << first.out;
  const std::string before =
      ReadFile(staging.Path() / "usr/lib64/mozilla/native-messaging-hosts/pt.zentravo.kovra.json");
  // The second run finds all its files already there and must overwrite them without complaint.
  const RunOutcome second = RunManifests(args);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(ReadFile(staging.Path() / "usr/lib64/mozilla/native-messaging-hosts/pt.zentravo.kovra.json"), before);
}

TEST(ManifestsCommandTest, WriteFailureIsReportedWithoutItsLine) {
  const TempDir staging;
  const fs::path blocker = staging.Path() / "etc";
  std::ofstream(blocker) << "";  // a file where a directory is due
  const RunOutcome run =
      RunManifests({"--layout", "linux", "--out", staging.Path().string(), "--chrome-extension-id", IdA});
  // Code 1 marks a failure while running, as opposed to code 2 for wrong usage. The output is
  // empty because a file's "escrever" line appears only once that file is written.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  // Only a prefix is compared, without the closing quote, since the directory named may lie deeper
  // than "etc", for instance etc/opt/chrome.
  EXPECT_TRUE(run.error.starts_with("ERRO: Could not create the directory '" + blocker.string())) << run.error;
}

TEST(ManifestsCommandTest, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  const TempDir staging;
  const fs::path first = staging.Path() / "pt.zentravo.kovra.chromium.json";
  const std::string old = "{\"name\": \"the manifest of an earlier run\"}";
  std::ofstream(first, std::ios::binary) << old;
  // The first manifest is longer than 64 bytes, so writing it breaks off partway with "File too
  // large". The old text was put in place before the limit applied.
  const ChildOutcome run = RunWithFileSizeLimit(64, [&] {
    const RunOutcome outcome = RunManifests({"--out", staging.Path().string(), "--chrome-extension-id", IdA});
    return ChildOutcome{outcome.code, outcome.out, outcome.error};
  });
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Error, "ERRO: Could not write '" + first.string() + "': File too large\n");
  EXPECT_EQ(ReadFile(first), old);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(staging.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // A single expected entry covers two things: no temporary file stays behind, and none of the
  // later files was written. It also makes the unspecified order of directory_iterator irrelevant.
  EXPECT_THAT(names, ElementsAre("pt.zentravo.kovra.chromium.json"));
}

TEST(ManifestsCommandTest, SymlinkInTheStagingFolderIsReplacedNotFollowed) {
  const TempDir staging;
  const TempDir elsewhere;
  const fs::path target = elsewhere.Path() / "Channel.wxi";
  std::ofstream(target, std::ios::binary) << "someone else's file";
  fs::create_symlink(target, staging.Path() / "Channel.wxi");
  const RunOutcome run = RunManifests({"--out", staging.Path().string(), "--chrome-extension-id", IdA});
  ASSERT_EQ(run.code, 0) << run.error;
  // symlink_status looks at the entry itself. Plain status would follow a link and report a
  // regular file even if the link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staging.Path() / "Channel.wxi")));
  EXPECT_EQ(ReadFile(staging.Path() / "Channel.wxi"), WindowsInstallerFiles::ChannelInclude());
  EXPECT_EQ(ReadFile(target), "someone else's file");
}

TEST(ManifestsCommandTest, DispatcherRunsManifests) {
  StringTextWriter out;
  StringTextWriter error;
  // The command name is the first argument here, unlike in RunManifests, which passes only what
  // follows it.
  EXPECT_EQ(CliApp::RunAsync({"manifests", "--layout", "linux", "--print-install-dir"}, Io(out, error)), 0);
  EXPECT_EQ(out.Text(), "/opt/zentravo/kovra\n");
  EXPECT_EQ(error.Text(), "");
}

TEST(ManifestsCommandTest, EmbeddedMetadataWithoutIds) {
  // With ids built in, the command would get past the check tested here and go on to write, so the
  // test only makes sense in a build without them.
  if (!BuildInfo::ChromiumExtensionIds().empty()) {
    GTEST_SKIP() << "this build carries store ids";
  }
  StringTextWriter out;
  StringTextWriter error;
  EXPECT_EQ(CliApp::RunAsync({"manifests", "--out", "/nonexistent/x"}, Io(out, error)), 2);
  EXPECT_TRUE(error.Text().starts_with("ERRO: o canal de produção precisa dos IDs")) << error.Text();
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
