#include "core/runtime/regular_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "tests/fixtures/temp_dir.hpp"

namespace {

using Zentravo::Kovra::Core::Runtime::FileReadException;
using Zentravo::Kovra::Core::Runtime::FileReadFailure;
using Zentravo::Kovra::Core::Runtime::ReadRegularFile;
using Zentravo::Kovra::Tests::Fixtures::TempDir;

constexpr std::size_t Unlimited = std::numeric_limits<std::size_t>::max();

class RegularFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The failure ReadRegularFile reports, with its message; nothing when it reads the file.
  static std::optional<FileReadException> Refusal(const std::string& path, std::size_t maxBytes = Unlimited) {
    try {
      static_cast<void>(ReadRegularFile(path, maxBytes));
      return std::nullopt;
    } catch (const FileReadException& error) {
      return error;
    }
  }

  TempDir directory_;
};

TEST_F(RegularFileTest, ReadsTheWholeFile) {
  const std::string content("key\0and\xFFmore", 12);
  EXPECT_EQ(ReadRegularFile(Write("a.p12", content), Unlimited).View(), content);
  EXPECT_EQ(ReadRegularFile(Write("empty", ""), 0).View(), "");
}

TEST_F(RegularFileTest, ExactlyTheLimitIsReadAndOneByteMoreIsTooLarge) {
  const std::string limit(4096, 'k');
  EXPECT_EQ(ReadRegularFile(Write("limit", limit), limit.size()).View(), limit);

  const std::string over = Write("over", limit + "k");
  const std::optional<FileReadException> refused = Refusal(over, limit.size());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::TooLarge);
  EXPECT_EQ(refused->Message(), "The file '" + over + "' is larger than 4096 bytes.");
}

TEST_F(RegularFileTest, AFileLongerThanItsSizeSaysIsCutOffAfterTheLimit) {
  // Files of /proc are regular and report a size of 0, whatever they hold: only the bytes read
  // tell how long they are.
  ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0U);
  const std::optional<FileReadException> refused = Refusal("/proc/self/status", 16);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::TooLarge);
  EXPECT_TRUE(ReadRegularFile("/proc/self/status", Unlimited).View().starts_with("Name:"));
}

TEST_F(RegularFileTest, WhatIsNotARegularFileIsRefusedBeforeItIsRead) {
  // A pipe without a writer would block an ordinary open, and /dev/zero never ends.
  const std::filesystem::path fifo = directory_.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    const std::optional<FileReadException> refused = Refusal(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->Failure(), FileReadFailure::NotRegular) << path;
    EXPECT_EQ(refused->Message(), "The path '" + path + "' is not a regular file.");
  }

  const std::optional<FileReadException> directory = Refusal(directory_.Path().string());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->Failure(), FileReadFailure::Directory);
  EXPECT_EQ(directory->Message(), "Access to the path '" + directory_.Path().string() + "' is denied.");
}

TEST_F(RegularFileTest, AMissingFileIsReportedAsMissing) {
  const std::string file = Write("file", "x");
  for (const std::string& path : {(directory_.Path() / "missing").string(), file + "/below"}) {
    const std::optional<FileReadException> refused = Refusal(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->Failure(), FileReadFailure::Missing) << path;
    EXPECT_EQ(refused->Message(), "Could not find file '" + path + "'.");
  }
}

TEST_F(RegularFileTest, AFileThatMayNotBeReadIsDenied) {
  const std::string locked = Write("locked", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  std::filesystem::permissions(directory_.Path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const auto denied = [&locked] {
    const std::optional<FileReadException> refused = Refusal(locked);
    return refused && refused->Failure() == FileReadFailure::Denied &&
           refused->Message() == "Access to the path '" + locked + "' is denied.";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(denied());
    return;
  }
  // Root may read any file: the read is tried by a child that has given that power up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t Nobody = 65534;
    ::_exit(::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 && denied() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RegularFileTest, AReadErrorIsAFailureOfTheSystem) {
  // Opens as a regular file of size 0, then fails to read: nothing is mapped at address 0.
  const std::optional<FileReadException> refused = Refusal("/proc/self/mem");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::Failed);
  EXPECT_EQ(refused->Message(), "Input/output error: '/proc/self/mem'");
  EXPECT_EQ(refused->TypeName(), "FileReadException");
}

}  // namespace
