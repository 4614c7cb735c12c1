#include "core/runtime/fd_stream.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/errors.hpp"
#include "tests/fixtures/ignored_sigpipe.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// FIONREAD reports how many bytes wait in the pipe without consuming them.
int PendingBytes(int readFd) {
  int pending = 0;
  EXPECT_EQ(::ioctl(readFd, FIONREAD, &pending), 0);
  return pending;
}

// Read returns 0 at the end of input, which ends the loop. That needs every write end of the pipe
// to be closed; while one stays open, this call blocks.
Bytes ReadToEnd(IByteReader& reader) {
  Bytes all;
  std::array<std::uint8_t, 4096> buffer{};
  while (const std::size_t count = reader.Read(buffer, {})) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return all;
}

TEST(FdStreamTest, LargeWriteArrivesWholeAndOwningWriterEndsTheInput) {
  auto [readEnd, writeEnd] = MakePipe();
  Bytes sent(1 << 20);  // far beyond the pipe's buffer: the writer blocks while the reader catches up
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // i * 7 alone repeats every 256 bytes; i / 251 breaks that, so misplaced blocks show up. Byte
    // 0 is 0, for example, while byte 4096 is 16.
    sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  // The lambda is mutable because it moves the descriptor out of its capture. The writer then owns
  // it and closes it on leaving, which lets ReadToEnd finish.
  std::jthread writerThread([&sent, fd = std::move(writeEnd)]() mutable {
    FdWriter writer(std::move(fd));
    writer.Write(sent, {});
    writer.Flush({});
  });
  // Declared after the thread so that a failing read closes the pipe before the join
  // instead of leaving the writer blocked forever.
  FdReader reader(std::move(readEnd));
  EXPECT_EQ(ReadToEnd(reader), sent);
}

TEST(FdStreamTest, BorrowingStreamsLeaveTheDescriptorOpen) {
  auto [readEnd, writeEnd] = MakePipe();
  { FdWriter borrowed(writeEnd.Get()); }
  { FdReader borrowed(readEnd.Get()); }
  // Works just because the borrowing streams above did not close the descriptors.
  FdWriter writer(writeEnd.Get());
  writer.Write(Bytes{1, 2, 3}, {});
  // Closes the write end, without which ReadToEnd would wait for more input.
  writeEnd.Reset();
  FdReader reader(readEnd.Get());
  EXPECT_EQ(ReadToEnd(reader), (Bytes{1, 2, 3}));
}

TEST(FdStreamTest, CancelledOperationsTouchNothing) {
  auto [readEnd, writeEnd] = MakePipe();
  FdReader reader(readEnd.Get());
  FdWriter writer(writeEnd.Get());
  writer.Write(Bytes{9}, {});
  std::stop_source stop;
  stop.request_stop();
  std::array<std::uint8_t, 4> buffer{};

  EXPECT_THROW((void)reader.Read(buffer, stop.get_token()), OperationCanceledException);
  EXPECT_THROW(writer.Write(Bytes{1, 2}, stop.get_token()), OperationCanceledException);
  EXPECT_THROW(writer.Flush(stop.get_token()), OperationCanceledException);
  // The one byte written earlier must remain: a read would have left 0, a write 3.
  EXPECT_EQ(PendingBytes(readEnd.Get()), 1) << "neither the read nor the write happened";
}

TEST(FdStreamTest, ReadErrorIsAnIOExceptionWithTheSystemText) {
  auto [readEnd, writeEnd] = MakePipe();
  // The write end of a pipe is not open for reading, so the system call fails with EBADF.
  FdReader wrongEnd(writeEnd.Get());
  std::array<std::uint8_t, 4> buffer{};
  try {
    (void)wrongEnd.Read(buffer, {});
    FAIL() << "reading the write end succeeded";
  } catch (const IOException& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Bad file descriptor"));
  }
}

TEST(FdStreamTest, NegativeDescriptorIsRefused) {
  EXPECT_THROW(FdReader(-1), ArgumentOutOfRangeException);
  // A default UniqueFd holds no descriptor and is refused like -1.
  EXPECT_THROW(FdWriter{UniqueFd()}, ArgumentOutOfRangeException);
}

// A peer that has closed its end raises SIGPIPE, which would end the test process; the
// host ignores it, and so does this fixture, restoring what was there before.
class IgnoredSigpipeTest : public ::testing::Test {
 private:
  Zentravo::Kovra::Tests::Fixtures::IgnoredSigpipe ignoredSigpipe_;
};

TEST_F(IgnoredSigpipeTest, WriteToAClosedPeerIsAnIOException) {
  auto [readEnd, writeEnd] = MakePipe();
  // With its sole read end closed, writing to the pipe fails with EPIPE once SIGPIPE is ignored.
  readEnd.Reset();
  FdWriter writer(writeEnd.Get());
  try {
    writer.Write(Bytes{1}, {});
    FAIL() << "the write to a closed pipe succeeded";
  } catch (const IOException& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Broken pipe"));
  }
}

}  // namespace
