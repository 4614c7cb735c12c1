/*
 * Runs ReadSecretFile against real files, a pipe, devices and entries of /proc, and checks the
 * bytes it returns or the failure it throws. Write puts a file into the test's temporary directory
 * and returns its path. Refusal turns a thrown FileReadException into a value, so that the kind of
 * failure and its message can both be checked after one call. Every path goes through the real
 * file system, so the results also rest on the user the tests run as.
 */
#include "core/runtime/secret_file.hpp"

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

#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace {

using Zentravo::Kovra::Core::Runtime::FileReadException;
using Zentravo::Kovra::Core::Runtime::FileReadFailure;
using Zentravo::Kovra::Core::Runtime::ReadSecretFile;
using Zentravo::Kovra::Core::Runtime::Streams;
using Zentravo::Kovra::Tests::Fixtures::TempDir;

// The largest possible limit: a test that passes it can never be refused for size, so any refusal
// has another cause.
constexpr std::size_t Unlimited = std::numeric_limits<std::size_t>::max();

class SecretFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path can be read. Binary mode stores the bytes unchanged.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The failure ReadSecretFile reports, with its message; nothing when it reads the file.
  static std::optional<FileReadException> Refusal(const std::string& path, std::size_t maxBytes = Unlimited,
                                                  Streams streams = Streams::Refused) {
    try {
      // Only whether it throws matters here. An exception of another type is not caught below and
      // fails the test that called.
      static_cast<void>(ReadSecretFile(path, maxBytes, streams));
      return std::nullopt;
    } catch (const FileReadException& error) {
      return error;
    }
  }

  TempDir directory_;
};

TEST_F(SecretFileTest, ReadsTheWholeFile) {
  // The length is needed because of the embedded NUL: 3 + 1 + 3 + 1 + 4 = 12 bytes. Without it the
  // string would end after "key".
  const std::string content("key\0and\xFFmore", 12);
  EXPECT_EQ(ReadSecretFile(Write("a.p12", content), Unlimited).View(), content);
  // The limit is inclusive, so an empty file passes even a limit of 0.
  EXPECT_EQ(ReadSecretFile(Write("empty", ""), 0).View(), "");
}

TEST_F(SecretFileTest, ExactlyTheLimitIsReadAndOneByteMoreIsTooLarge) {
  const std::string limit(4096, 'k');
  EXPECT_EQ(ReadSecretFile(Write("limit", limit), limit.size()).View(), limit);

  const std::string over = Write("over", limit + "k");
  const std::optional<FileReadException> refused = Refusal(over, limit.size());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::TooLarge);
  EXPECT_EQ(refused->Message(), "The file '" + over + "' is larger than 4096 bytes.");
}

TEST_F(SecretFileTest, AFileLongerThanItsSizeSaysIsCutOffAfterTheLimit) {
  // Files of /proc are regular and report a size of 0, whatever they hold: only the bytes read
  // tell how long they are.
  ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0U);
  // A check of the reported size alone would let this through, since 0 is below 16. The refusal
  // has to come from counting the bytes as they are read.
  const std::optional<FileReadException> refused = Refusal("/proc/self/status", 16);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::TooLarge);
  EXPECT_TRUE(ReadSecretFile("/proc/self/status", Unlimited).View().starts_with("Name:"));
}

TEST_F(SecretFileTest, WhatIsNotARegularFileIsRefusedBeforeItIsRead) {
  // A pipe without a writer would block an ordinary open, and /dev/zero never ends.
  const std::filesystem::path fifo = directory_.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    const std::optional<FileReadException> refused = Refusal(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->Failure(), FileReadFailure::NotRegular) << path;
    EXPECT_EQ(refused->Message(), "The path '" + path + "' is not a regular file.");
  }

  // A directory is not a regular file either, but it has a failure of its own, worded as a denial.
  const std::optional<FileReadException> directory = Refusal(directory_.Path().string());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->Failure(), FileReadFailure::Directory);
  EXPECT_EQ(directory->Message(), "Access to the path '" + directory_.Path().string() + "' is denied.");
}

TEST_F(SecretFileTest, StreamsThatAreToBeReadAreReadWithinTheLimit) {
  Zentravo::Kovra::Core::Runtime::Pipe pipe = Zentravo::Kovra::Core::Runtime::MakePipe();
  // Five bytes fit into the pipe's buffer, so this write returns although nobody is reading yet.
  ASSERT_EQ(::write(pipe.WriteEnd.Get(), "typed", 5), 5);
  // Closing the last write end gives the reader its end of file after "typed". Left open, the read
  // would wait for more.
  pipe.WriteEnd.Reset();
  // The /dev/fd path names the descriptor that is already open, which makes the pipe reachable by
  // path. The limit of 5 is met exactly.
  EXPECT_EQ(ReadSecretFile("/dev/fd/" + std::to_string(pipe.ReadEnd.Get()), 5, Streams::Read).View(), "typed");

  // Accepted as a stream this time, so the limit is the only thing that ends the read.
  const std::optional<FileReadException> endless = Refusal("/dev/zero", 16, Streams::Read);
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->Failure(), FileReadFailure::TooLarge);
  EXPECT_EQ(endless->Message(), "The file '/dev/zero' is larger than 16 bytes.");

  // Asking for streams to be read does not extend to directories.
  const std::optional<FileReadException> directory = Refusal(directory_.Path().string(), Unlimited, Streams::Read);
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->Failure(), FileReadFailure::Directory);
}

TEST_F(SecretFileTest, AMissingFileIsReportedAsMissing) {
  const std::string file = Write("file", "x");
  // The second path goes through a regular file as if it were a directory. The system has a
  // different error for that, yet it is reported as missing too.
  for (const std::string& path : {(directory_.Path() / "missing").string(), file + "/below"}) {
    const std::optional<FileReadException> refused = Refusal(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->Failure(), FileReadFailure::Missing) << path;
    EXPECT_EQ(refused->Message(), "Could not find file '" + path + "'.");
  }
}

TEST_F(SecretFileTest, AFileThatMayNotBeReadIsDenied) {
  const std::string locked = Write("locked", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // The child below is neither owner nor in the group, so it needs this bit to pass through the
  // directory. The refusal then comes from the mode of the file itself.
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
    // The group is given up first, because after setuid the process may no longer change it. The
    // child leaves through _exit, so it runs no destructors and does not remove the directory its
    // parent still uses.
    constexpr uid_t Nobody = 65534;
    ::_exit(::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 && denied() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal fails here as well, since WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SecretFileTest, AReadErrorIsAFailureOfTheSystem) {
  // Opens as a regular file of size 0, then fails to read: nothing is mapped at address 0.
  const std::optional<FileReadException> refused = Refusal("/proc/self/mem");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Failure(), FileReadFailure::Failed);
  EXPECT_EQ(refused->Message(), "Input/output error: '/proc/self/mem'");
  EXPECT_EQ(refused->TypeName(), "FileReadException");
}

}  // namespace
