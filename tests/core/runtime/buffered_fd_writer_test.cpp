#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "core/runtime/errors.hpp"
#include "core/runtime/fd_stream.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/ignored_sigpipe.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// A socket pair that keeps the bounds of every write: each recv yields what one write(2) or
// writev(2) sent, so the number of system calls shows.
struct PacketPair {
  PacketPair() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()), 0);
    Sender.Reset(fds[0]);
    Receiver.Reset(fds[1]);
  }

  // The next packet, or none when nothing has been sent.
  [[nodiscard]] Bytes NextPacket() const {
    Bytes packet(300'000);
    const ssize_t size = ::recv(Receiver.Get(), packet.data(), packet.size(), MSG_DONTWAIT);
    packet.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return packet;
  }

  UniqueFd Sender;
  UniqueFd Receiver;
};

Bytes Filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes Joined(const Bytes& first, const Bytes& second) {
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  return joined;
}

// As the framing writes a frame: header, payload, flush.
TEST(BufferedFdWriterTest, HeaderAndPayloadLeaveInOneWriteWhateverTheSize) {
  const Bytes header = {1, 2, 3, 4};
  for (const std::size_t payloadSize :
       {std::size_t{0}, std::size_t{49}, std::size_t{92}, std::size_t{93}, std::size_t{5'000}, std::size_t{100'000}}) {
    SCOPED_TRACE(payloadSize);
    PacketPair pair;
    BufferedFdWriter writer(pair.Sender.Get(), 96);
    const Bytes payload = Filled(payloadSize, 0x5A);

    writer.Write(header, {});
    writer.Write(payload, {});
    writer.Flush({});
    EXPECT_EQ(pair.NextPacket(), Joined(header, payload));
    EXPECT_TRUE(pair.NextPacket().empty()) << "one write only";
  }
}

TEST(BufferedFdWriterTest, HoldsWhatFitsUntilTheFlush) {
  PacketPair pair;
  BufferedFdWriter writer(pair.Sender.Get(), 16);
  writer.Write(Filled(10, 1), {});
  writer.Write(Filled(6, 2), {});
  EXPECT_TRUE(pair.NextPacket().empty());
  writer.Flush({});
  EXPECT_EQ(pair.NextPacket(), Joined(Filled(10, 1), Filled(6, 2)));
  writer.Flush({});
  EXPECT_TRUE(pair.NextPacket().empty()) << "a flush with nothing held writes nothing";
}

TEST(BufferedFdWriterTest, CancelledOperationsTouchNothing) {
  PacketPair pair;
  BufferedFdWriter writer(pair.Sender.Get(), 16);
  writer.Write(Filled(3, 7), {});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(writer.Write(Filled(2, 8), stop.get_token()), OperationCanceledException);
  EXPECT_THROW(writer.Flush(stop.get_token()), OperationCanceledException);
  EXPECT_TRUE(pair.NextPacket().empty());
  writer.Flush({});
  EXPECT_EQ(pair.NextPacket(), Filled(3, 7));
}

// A peer that has closed its end raises SIGPIPE, which would end the test process.
class BufferedFdWriterClosedPeerTest : public ::testing::Test {
 private:
  Zentravo::Kovra::Tests::Fixtures::IgnoredSigpipe ignoredSigpipe_;
};

TEST_F(BufferedFdWriterClosedPeerTest, AFailedWriteIsAnIOExceptionAndDropsWhatWasHeld) {
  auto [readEnd, writeEnd] = MakePipe();
  BufferedFdWriter writer(writeEnd.Get(), 16);
  writer.Write(Filled(4, 1), {});
  readEnd.Reset();
  try {
    writer.Flush({});
    FAIL() << "the flush to a closed pipe succeeded";
  } catch (const IOException& error) {
    EXPECT_THAT(error.Message(), HasSubstr("Broken pipe"));
  }
  // Nothing stale is left to be sent again.
  auto [newReadEnd, newWriteEnd] = MakePipe();
  ASSERT_EQ(::dup2(newWriteEnd.Get(), writeEnd.Get()), writeEnd.Get());
  writer.Write(Filled(2, 9), {});
  writer.Flush({});
  int pending = 0;
  ASSERT_EQ(::ioctl(newReadEnd.Get(), FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 2);
}

TEST(BufferedFdWriterTest, NegativeDescriptorIsRefused) {
  EXPECT_THROW(BufferedFdWriter(-1), ArgumentOutOfRangeException);
}

}  // namespace
