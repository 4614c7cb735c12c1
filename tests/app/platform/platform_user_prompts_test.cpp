/*
 * Tests how PlatformUserPrompts searches PATH for zenity and what its dialogs do once the search
 * has succeeded or failed. The environment reaches the code through an injected reader, so the
 * tests choose PATH and DISPLAY without touching the real process environment. Temporary
 * directories supply the files to find, including a shell script that plays zenity and records how
 * it was called. Without zenity the dialogs must throw on the call itself; with it they hand back
 * a task whose Get gives the answer.
 */
#include "app/platform/platform_user_prompts.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/platform/unavailable_user_prompts.hpp"
#include "core/prompts/password_request.hpp"
#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/prompts/signing_activity_request.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace Zentravo::Kovra::Platform {
namespace {

namespace fs = std::filesystem;
using Core::Prompts::IUserPrompts;
using Core::Prompts::NoSigningActivity;
using Core::Prompts::PasswordRequest;
using Core::Prompts::PromptUnavailableException;
using Core::Prompts::SignConfirmationRequest;
using Core::Prompts::SigningActivityRequest;
using Core::Runtime::IOException;
using Core::Runtime::SecureBuffer;
using Tests::Fixtures::TempDir;

using Variables = std::map<std::string, std::string>;

PlatformUserPrompts::EnvironmentReader Environment(Variables variables) {
  // The lambda owns its map, so the reader stays valid after this function returns. A name that is
  // not in the map yields nullopt, which differs from a variable set to the empty string.
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

PlatformUserPrompts::EnvironmentReader PathOnly(const std::optional<std::string>& path) {
  // DISPLAY is set in both branches so that a missing graphical session cannot be the reason a
  // dialog fails. A null path leaves PATH unset instead of empty.
  return path ? Environment({{"PATH", *path}, {"DISPLAY", ":0"}}) : Environment({{"DISPLAY", ":0"}});
}

const SignConfirmationRequest Confirmation("https://sign.zentravo.pt", "Ana Silva", "Zentravo Test CA", {"a.pdf"},
                                           "en");
const PasswordRequest Password("a.p12", 1, 3, false, "en");

constexpr const char* NoDialogMessage =
    "No native dialog available: install zenity (Linux) to sign from the browser, or use the CLI "
    "(zentravo-kovra sign --p12 ...).";

// The temporary stream closes at the end of the statement, so the bytes are on file before a
// caller changes permissions or runs it. With no bytes given, an empty file is still created.
void WriteFile(const fs::path& path, const std::string& bytes = "") { std::ofstream(path, std::ios::binary) << bytes; }

// Each of the three dialogs must throw the moment it is called, before any task exists.
void ExpectEveryDialogUnavailableAtOnce(IUserPrompts& prompts) {
  // The calls passed in do not use Get, so an exception stored in a returned task would not
  // satisfy this check; it has to leave the call directly.
  const auto expectUnavailable = [](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "the call returned";
    } catch (const PromptUnavailableException& unavailable) {
      EXPECT_EQ(unavailable.Message(), NoDialogMessage);
    }
  };
  expectUnavailable([&] { static_cast<void>(prompts.ConfirmSignAsync(Confirmation, {})); });
  expectUnavailable([&] { static_cast<void>(prompts.PickCertificateFileAsync("en", {})); });
  expectUnavailable([&] { static_cast<void>(prompts.AskPasswordAsync(Password, {})); });
}

// Directories in which the search has something to pass over.
class FindOnPathTest : public ::testing::Test {
 protected:
  FindOnPathTest() {
    for (const char* name : {"zenity-is-a-directory", "empty", "plain", "other", "link-to-directory", "dangling"}) {
      fs::create_directory(Dir(name));
    }
    // A directory with the wanted name must not be taken for the program.
    fs::create_directory(Dir("zenity-is-a-directory") / "zenity");
    // Not executable: the search does not look at permissions.
    WriteFile(Dir("plain") / "zenity");
    fs::permissions(Dir("plain") / "zenity", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(Dir("other") / "zenity");
    fs::create_directory_symlink(Dir("zenity-is-a-directory") / "zenity", Dir("link-to-directory") / "zenity");
    // The target's directory "nowhere" is not created, which leaves the link dangling.
    fs::create_symlink(Dir("nowhere") / "zenity", Dir("dangling") / "zenity");
    WriteFile(Dir("a-file"));
  }

  [[nodiscard]] fs::path Dir(const std::string& name) const { return directory_.Path() / name; }
  [[nodiscard]] std::string Entry(const std::string& name) const { return Dir(name).string(); }

 private:
  // Initialised before the constructor body runs, which Dir relies on while the tree is being
  // built.
  TempDir directory_;
};

TEST_F(FindOnPathTest, YieldsTheFirstEntryThatHoldsAFileOfThatName) {
  const std::string relativeOther = fs::relative(Dir("other"), fs::current_path()).string();
  // Guards the last case below: an absolute path here would no longer test a relative entry.
  ASSERT_FALSE(relativeOther.starts_with('/'));
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> found;
  };
  // In the long case the first entry holds only a directory called zenity, the blank entry and
  // "empty" give nothing, and "plain" wins over "other" because it comes earlier. A slash is added
  // only where the entry lacks one, so "other/" gives "other/zenity" and "other//" keeps both
  // slashes. The entry is otherwise returned as written, and a relative one stays relative.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"::", std::nullopt},
      {Entry("empty"), std::nullopt},
      {Entry("zenity-is-a-directory") + "::" + Entry("empty") + ":" + Entry("plain") + ":" + Entry("other"),
       Entry("plain") + "/zenity"},
      {":" + Entry("other") + ":", Entry("other") + "/zenity"},
      {Entry("other") + "/", Entry("other") + "/zenity"},
      {Entry("other") + "//", Entry("other") + "//zenity"},
      // Not trimmed: " /tmp/..." names another, relative, directory.
      {" " + Entry("plain") + ":" + Entry("plain") + " :" + Entry("other"), Entry("other") + "/zenity"},
      // Followed links: one to a directory is a directory; a dangling one, or a path through a
      // file, cannot be examined.
      {Entry("link-to-directory") + ":" + Entry("dangling") + ":" + Entry("a-file") + ":" + Entry("other"),
       Entry("other") + "/zenity"},
      {relativeOther, relativeOther + "/zenity"},
  };
  for (const Case& c : cases) {
    // Names the PATH under test in a failure, with unset shown apart from empty.
    SCOPED_TRACE(c.path.value_or("(unset)"));
    EXPECT_EQ(PlatformUserPrompts::FindOnPath("zenity", PathOnly(c.path)), c.found);
  }
}

TEST(UnavailableUserPrompts, EveryDialogThrowsAtOnceWithTheSameMessage) {
  UnavailableUserPrompts prompts;
  ExpectEveryDialogUnavailableAtOnce(prompts);
  // Starting an activity is no dialog: it returns the do-nothing instance instead of throwing, so
  // signing can go on without a progress display.
  EXPECT_EQ(prompts.BeginSigningActivity(SigningActivityRequest("https://sign.zentravo.pt", 1, "en")),
            NoSigningActivity::Instance());
}

TEST(PlatformUserPromptsCreate, WithoutZenityOnThePathNoDialogCanBeShown) {
  const TempDir directory;
  // Makes the third PATH a near miss: the name exists there, but as a directory, so Create must
  // still settle for having no dialog.
  fs::create_directory(directory.Path() / "zenity");
  for (const std::optional<std::string>& path :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional(directory.Path().string())}) {
    SCOPED_TRACE(path.value_or("(unset)"));
    PlatformUserPrompts prompts = PlatformUserPrompts::Create(0, PathOnly(path));
    ExpectEveryDialogUnavailableAtOnce(prompts);
    EXPECT_EQ(prompts.BeginSigningActivity(SigningActivityRequest("https://sign.zentravo.pt", 1, "en")),
              NoSigningActivity::Instance());
  }
}

// A stand-in zenity that records its first argument and answers "answer".
class PlatformUserPromptsWithZenityTest : public ::testing::Test {
 protected:
  PlatformUserPromptsWithZenityTest() {
    WriteFile(Zenity(), "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/first-argument\"\necho answer\n");
    // Running the script needs the execute bit, even though the PATH search does not look at it.
    fs::permissions(Zenity(), fs::perms::owner_all);
  }

  [[nodiscard]] fs::path Zenity() const { return directory_.Path() / "zenity"; }
  // The leading entry does not exist, so the search has to move on to the second one.
  [[nodiscard]] std::string Path() const { return "/nonexistent:" + directory_.Path().string(); }
  // Each run of the script overwrites the record, so read it after Get and before the next dialog.
  // If nothing has run, the result is an empty string.
  [[nodiscard]] std::string FirstArgument() const {
    std::ifstream record(directory_.Path() / "first-argument");
    std::string argument;
    record >> argument;
    return argument;
  }

 private:
  TempDir directory_;
};

TEST_F(PlatformUserPromptsWithZenityTest, ForwardsEveryDialogToZenity) {
  PlatformUserPrompts prompts = PlatformUserPrompts::Create(0x1234, PathOnly(Path()));

  // The script exits with status 0, which counts as a yes here; the text it prints plays no part
  // in the Boolean answer.
  EXPECT_TRUE(prompts.ConfirmSignAsync(Confirmation, {}).Get());
  EXPECT_EQ(FirstArgument(), "--question");
  EXPECT_EQ(prompts.PickCertificateFileAsync("en", {}).Get(), std::optional<std::string>("answer"));
  EXPECT_EQ(FirstArgument(), "--file-selection");
  const std::optional<SecureBuffer> password = prompts.AskPasswordAsync(Password, {}).Get();
  // Stops the test before the dereference below if no password came back.
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "answer");
  EXPECT_EQ(FirstArgument(), "--entry");
  EXPECT_EQ(prompts.BeginSigningActivity(SigningActivityRequest("https://sign.zentravo.pt", 1, "en")),
            NoSigningActivity::Instance());
}

TEST_F(PlatformUserPromptsWithZenityTest, DialogsSeeTheSameEnvironment) {
  // PATH leads to zenity but DISPLAY is absent, so creation succeeds and the refusal comes from
  // the dialog. Its message differs from the one for a missing program, which shows that the
  // injected reader is consulted there too.
  PlatformUserPrompts prompts = PlatformUserPrompts::Create(0, Environment({{"PATH", Path()}}));
  try {
    static_cast<void>(prompts.ConfirmSignAsync(Confirmation, {}).Get());
    ADD_FAILURE() << "the dialog ran without a graphical session";
  } catch (const PromptUnavailableException& unavailable) {
    EXPECT_EQ(unavailable.Message(), "No graphical session (DISPLAY/WAYLAND_DISPLAY) for the native dialog.");
  }
}

TEST_F(PlatformUserPromptsWithZenityTest, TheChoiceIsMadeOnceAtCreation) {
  PlatformUserPrompts prompts = PlatformUserPrompts::Create(0, PathOnly(Path()));
  // The order matters: Create must find the script first, because removing it earlier would select
  // the prompts that report no dialog.
  fs::remove(Zenity());
  // zenity gone since: a start error, which the core treats as unexpected, not "no dialog".
  EXPECT_THROW(static_cast<void>(prompts.ConfirmSignAsync(Confirmation, {}).Get()), IOException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Platform
