/*
 * Runs the built program as a child process and checks its exit code, both output streams and the
 * files it leaves behind for the install, uninstall and manifests commands. The fixture points
 * HOME at a temporary folder before the test body, so the per-user paths that UserFiles builds
 * fall inside it. The layout tests write to a second temporary folder, handed over with --out.
 * Expected output is mostly compared whole, so a change to a message or to the order of lines in
 * the program has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

namespace fs = std::filesystem;
using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::RunChild;
using Tests::Fixtures::TempDir;

// Thirty-two letters, a to p twice over, which is the form the message in BadIdIsAUsageError asks
// for.
const std::string IdA = "abcdefghijklmnopabcdefghijklmnop";
const std::string ManifestName = "pt.zentravo.kovra.json";

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps line ends as written, so contents compare byte for byte. A file that cannot
  // be opened reads as an empty string, so a missing manifest shows up as a failed content check.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Points HOME of the child processes at a fresh folder for the test's length.
class RegistrationEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
    // The value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. The optional keeps an unset HOME apart from one set to an empty string.
    if (const char* home = std::getenv("HOME")) {
      savedHome_ = home;
    }
    ::setenv("HOME", home_.Path().c_str(), 1);
  }

  void TearDown() override {
    if (savedHome_.has_value()) {
      ::setenv("HOME", savedHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  static ChildOutcome Run(const std::vector<std::string>& args) { return RunChild(TestProgram(), args); }

  // The order matters: tests pick entries by index, with 3 being the Mozilla one, and build the
  // expected output by walking the list, so it must match the order in which the program prints
  // its lines.
  [[nodiscard]] std::vector<fs::path> UserFiles() const {
    return {home_.Path() / ".config/google-chrome/NativeMessagingHosts" / ManifestName,
            home_.Path() / ".config/chromium/NativeMessagingHosts" / ManifestName,
            home_.Path() / ".config/microsoft-edge/NativeMessagingHosts" / ManifestName,
            home_.Path() / ".mozilla/native-messaging-hosts" / ManifestName};
  }

  TempDir home_;
  std::optional<std::string> savedHome_;
};

TEST_F(RegistrationEndToEndTest, InstallDryRunNamesTheRunningProgram) {
  const ChildOutcome outcome = Run({"install", "--dry-run", "--chrome-extension-id", IdA});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error;
  std::string expected;
  for (const fs::path& file : UserFiles()) {
    expected += "escrever " + file.string() + "\n";
  }
  // With no --host-path the program registers its own location. It is compared in canonical form,
  // with symlinks resolved, so the test also holds when TestProgram() names the binary through a
  // link.
  expected += "Host pt.zentravo.kovra registado para " + fs::canonical(TestProgram()).string() + ".\n";
  EXPECT_EQ(outcome.Out, expected);
  EXPECT_EQ(outcome.Error, "");
  // Creating just the parent folders would already fail this check.
  EXPECT_TRUE(fs::is_empty(home_.Path()));
}

TEST_F(RegistrationEndToEndTest, InstallThenUninstall) {
  const ChildOutcome install = Run({"install", "--chrome-extension-id", IdA, "--host-path", "/opt/k/zentravo-kovra"});
  ASSERT_EQ(install.ExitCode, 0) << install.Error;
  const std::string chromium = ReadFile(UserFiles()[0]);
  EXPECT_TRUE(chromium.starts_with("{\n  \"name\": \"pt.zentravo.kovra\",\n")) << chromium;
  EXPECT_NE(chromium.find("  \"path\": \"/opt/k/zentravo-kovra\",\n"), std::string::npos);
  // Matching up to the last brace also pins that no newline follows it.
  EXPECT_TRUE(chromium.ends_with("\"chrome-extension://" + IdA + "/\"\n  ]\n}")) << chromium;
  // No option passed this add-on id, so it comes from the program itself.
  EXPECT_TRUE(ReadFile(UserFiles()[3]).ends_with("\"allowed_extensions\": [\n    \"kovra@zentravo.pt\"\n  ]\n}"));

  const ChildOutcome uninstall = Run({"uninstall", "--chrome-extension-id", IdA});
  ASSERT_EQ(uninstall.ExitCode, 0) << uninstall.Error;
  EXPECT_TRUE(uninstall.Out.ends_with("\nHost removido.\n"));
  for (const fs::path& file : UserFiles()) {
    EXPECT_FALSE(fs::exists(file)) << file;
    // Uninstall deletes the manifests but leaves the folders that held them.
    EXPECT_TRUE(fs::is_directory(file.parent_path())) << file;
  }
}

TEST_F(RegistrationEndToEndTest, InstallReplacesASymlinkAndUninstallPassesOverAFolderThatIsAFile) {
  // A manifest path that is a symlink into someone else's file: the link is replaced.
  const fs::path target = home_.Path() / "elsewhere.json";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // program starts.
  std::ofstream(target, std::ios::binary) << "someone else's file";
  fs::create_directories(UserFiles()[2].parent_path());
  fs::create_symlink(target, UserFiles()[2]);
  const ChildOutcome install = Run({"install", "--chrome-extension-id", IdA, "--host-path", "/opt/k/zentravo-kovra"});
  ASSERT_EQ(install.ExitCode, 0) << install.Error;
  // symlink_status looks at the entry itself. Following the link would report the target's type
  // and pass even if the link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(UserFiles()[2])));
  EXPECT_EQ(ReadFile(UserFiles()[2]), ReadFile(UserFiles()[0]));
  // An unchanged target shows that install did not write through the link.
  EXPECT_EQ(ReadFile(target), "someone else's file");

  // The Chromium folder replaced by a regular file: its manifest is absent, the rest go.
  const fs::path blocker = home_.Path() / ".config/chromium";
  // This also deletes the manifest that install has just put there; the folder must go before a
  // file can take its name.
  fs::remove_all(blocker);
  std::ofstream(blocker, std::ios::binary) << "";
  const ChildOutcome uninstall = Run({"uninstall", "--chrome-extension-id", IdA});
  EXPECT_EQ(uninstall.ExitCode, 0) << uninstall.Error;
  EXPECT_EQ(uninstall.Error, "");
  std::string expected;
  for (const fs::path& file : UserFiles()) {
    // All four lines are expected, even for the manifest whose folder is now a file.
    expected += "remover  " + file.string() + "\n";
    // A path below a regular file counts as not found here, and a dangling link would still count
    // as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
  }
  EXPECT_EQ(uninstall.Out, expected + "Host removido.\n");
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

TEST_F(RegistrationEndToEndTest, BadIdIsAUsageError) {
  // A single Q breaks both rules, the length and the letter range. Exit code 2 and the closing
  // hint mark a usage error.
  const ChildOutcome outcome = Run({"install", "--chrome-extension-id", "Q"});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error,
            "ERRO: 'Q' is not a Chrome/Edge extension id (32 letters a-p). (Parameter 'chromiumExtensionIds')\n"
            "Use «zentravo-kovra help».\n");
}

TEST_F(RegistrationEndToEndTest, PrintInstallDir) {
  const ChildOutcome outcome = Run({"manifests", "--layout", "linux", "--print-install-dir"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "/opt/zentravo/kovra\n");
  EXPECT_EQ(outcome.Error, "");
}

TEST_F(RegistrationEndToEndTest, LinuxSystemLayout) {
  const TempDir staging;
  const ChildOutcome outcome =
      Run({"manifests", "--layout", "linux", "--out", staging.Path().string(), "--chrome-extension-id", IdA});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Error;
  std::string expected;
  for (const char* directory : {"etc/opt/chrome/native-messaging-hosts", "etc/chromium/native-messaging-hosts",
                                "etc/opt/edge/native-messaging-hosts", "usr/lib/mozilla/native-messaging-hosts",
                                "usr/lib64/mozilla/native-messaging-hosts"}) {
    // The listed directories have no leading slash because joining an absolute path would discard
    // the staging folder.
    const fs::path file = staging.Path() / directory / ManifestName;
    expected += "escrever " + file.string() + "\n";
    // The manifest names the installed location, not the staging folder it was written to.
    EXPECT_NE(ReadFile(file).find("  \"path\": \"/opt/zentravo/kovra/zentravo-kovra\",\n"), std::string::npos) << file;
  }
  EXPECT_EQ(outcome.Out, expected);
}

TEST_F(RegistrationEndToEndTest, MsiLayout) {
  const TempDir staging;
  // Without --layout the command writes the installer files, and there the host path is a bare
  // file name.
  const ChildOutcome outcome = Run({"manifests", "--out", staging.Path().string(), "--chrome-extension-id", IdA});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Error;
  const std::string wxi = ReadFile(staging.Path() / "Channel.wxi");
  EXPECT_TRUE(
      wxi.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- GERADO por «zentravo-kovra manifests» "
                      "(canal prod). Não editar. -->\n"))
      << wxi;
  EXPECT_NE(ReadFile(staging.Path() / "pt.zentravo.kovra.firefox.json").find("\"path\": \"zentravo-kovra.exe\""),
            std::string::npos);
  EXPECT_TRUE(fs::exists(staging.Path() / "NativeMessagingHost.wxs"));
}

}  // namespace
}  // namespace Zentravo::Kovra
