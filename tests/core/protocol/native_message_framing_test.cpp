/*
 * Checks the framing that puts a four-byte length before each message, first over in-memory
 * streams and then over a real pipe. ReadAsync answers with a Frame that is a message, an
 * oversized notice or the end of the stream; stream errors and cancellation come as exceptions.
 * Because frames follow each other with no separator, many read tests call ReadAsync again to
 * prove that the stream was left exactly at the next header. The write tests count writes and
 * flushes and check how much was written when a write is refused, fails or is cancelled.
 */
#include "core/protocol/native_message_framing.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/fd_stream.hpp"
#include "core/runtime/memory_stream.hpp"
#include "tests/fixtures/ignored_sigpipe.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Protocol;
using namespace Zentravo::Kovra::Core::Runtime;
namespace Framing = NativeMessageFraming;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

// The tests rely on this being 65,536, the largest payload accepted when reading. It is signed, so
// comparing it with a size() needs a cast.
constexpr std::int32_t Max = Framing::MaxIncomingMessageBytes;

// Encodes the length with the lowest byte first, whatever the byte order of the machine. For
// example, 70,000 is 0x00011170 and becomes 70 11 01 00.
Bytes Header(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8U),
          static_cast<std::uint8_t>(length >> 16U), static_cast<std::uint8_t>(length >> 24U)};
}

// Adding i / 256 keeps the 256-byte blocks from being identical: with seed 0, byte 0 is 0 but byte
// 256 is 1. A lost or repeated block then shows up, and the seed tells payloads of different
// frames apart.
Bytes Pattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256 + seed);
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The header always matches the payload here. Tests that need a truncated frame combine Header
// with a shorter payload themselves.
Bytes FrameOf(const Bytes& payload) { return Concat({Header(static_cast<std::uint32_t>(payload.size())), payload}); }

// The declared length takes part in frame equality, so it shows where the input ended: 0 before a
// header was complete, otherwise the length announced by the header.
Frame EndOfStream(std::int64_t declaredLength) { return Frame(FrameKind::EndOfStream, nullptr, declaredLength); }

// Compares the payload byte by byte, since comparing two frames with == looks at which buffer they
// hold and not at its content.
void ExpectMessage(const Frame& frame, const Bytes& payload) {
  EXPECT_EQ(frame.Kind(), FrameKind::Message);
  EXPECT_EQ(frame.DeclaredLength(), static_cast<std::int64_t>(payload.size()));
  EXPECT_THAT(frame.Payload(), ElementsAreArray(payload));
}

// Records the buffer of every read, to see what the framing asked the stream for.
class RecordingReader final : public IByteReader {
 public:
  explicit RecordingReader(Bytes bytes) : inner_(std::move(bytes)) {}
  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override {
    // Stored before the call, so a read that throws is recorded too. The spans may outlive the
    // buffers they point to; tests may compare their address and size but must not read through
    // them.
    reads.push_back(buffer);
    return inner_.Read(buffer, std::move(stopToken));
  }
  [[nodiscard]] std::size_t Position() const { return inner_.Position(); }
  std::vector<std::span<std::uint8_t>> reads;

 private:
  MemoryReader inner_;
};

// ---- reading ----

struct EndCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Bytes input;
  std::int64_t declaredLength;
};

// GoogleTest calls this to describe a parameter; printing sizes keeps inputs of up to 100,004
// bytes out of the output.
void PrintTo(const EndCase& testCase, std::ostream* out) {
  *out << testCase.input.size() << " bytes, declared length " << testCase.declaredLength;
}

class FramingEndOfInputTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(FramingEndOfInputTest, PrematureEndIsAnEndOfStreamFrameNeverAnError) {
  MemoryReader input(GetParam().input);
  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), EndOfStream(GetParam().declaredLength));
  EXPECT_EQ(input.Position(), GetParam().input.size()) << "everything up to the end was consumed";
  // The second call finds no header at all, so the length announced earlier must not linger in its
  // result.
  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), EndOfStream(0)) << "and the end stays the end";
}

// In the skipping case 70,000 bytes are announced but 40,000 follow. The end is met while the
// payload is being discarded, and the result is EndOfStream, not Oversized.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingEndOfInputTest,
    ::testing::Values(EndCase{"Empty", {}, 0}, EndCase{"OneHeaderByte", {0x05}, 0},
                      EndCase{"TwoHeaderBytes", {0x05, 0x00}, 0}, EndCase{"ThreeHeaderBytes", {0x05, 0x00, 0x00}, 0},
                      EndCase{"TruncatedPayload", Concat({Header(5), {1, 2, 3}}), 5},
                      EndCase{"EndWhileSkippingOversized", Concat({Header(70'000), Pattern(40'000)}), 70'000},
                      // The top bit is not a sign: this is 4,294,967,295 bytes, not -1.
                      EndCase{"AllOnesLengthIsUnsigned", Concat({Header(0xFFFFFFFFU), Pattern(100'000)}),
                              4'294'967'295}),
    [](const ::testing::TestParamInfo<EndCase>& testCase) { return std::string(testCase.param.name); });

TEST(FramingReadTest, EmptyMessageNeedsNoReadAndTheNextFrameFollows) {
  RecordingReader input(Concat({Header(0), FrameOf({'o', 'k'})}));
  const Frame empty = Framing::ReadAsync(input, {}, Max);
  EXPECT_EQ(empty, Frame(FrameKind::Message, nullptr, 0));
  // A zero length must not lead to a payload read: a read into an empty buffer returns 0, which
  // could be mistaken for the end of the stream.
  EXPECT_EQ(input.reads.size(), 1U) << "only the header was read";
  ExpectMessage(Framing::ReadAsync(input, {}, Max), {'o', 'k'});
}

// The oversized frame sits between two good ones, so the last message is read correctly only if
// all 65,537 bytes were skipped, no more and no fewer.
TEST(FramingReadTest, MaximumIsInclusive) {
  const Bytes largest = Pattern(65'536);
  const Bytes next = Pattern(10, 7);
  MemoryReader input(Concat({FrameOf(largest), FrameOf(Pattern(65'537)), FrameOf(next)}));

  ExpectMessage(Framing::ReadAsync(input, {}, Max), largest);
  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), Frame(FrameKind::Oversized, nullptr, 65'537));
  ExpectMessage(Framing::ReadAsync(input, {}, Max), next);
  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), EndOfStream(0));
}

TEST(FramingReadTest, OversizedPayloadIsSkippedThroughOneBoundedScratchBuffer) {
  constexpr std::uint32_t announced = 1'000'000;
  RecordingReader input(Concat({Header(announced), Pattern(announced), FrameOf({42})}));

  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), Frame(FrameKind::Oversized, nullptr, announced));
  EXPECT_EQ(input.Position(), 4U + announced) << "positioned exactly at the next header";
  // Entry 0 is the header, and every later entry belongs to the skipping. The loop has to run
  // before the next ReadAsync, whose own reads would be added to the same list.
  ASSERT_GT(input.reads.size(), 2U);
  const auto* scratch = input.reads[1].data();
  for (std::size_t i = 1; i < input.reads.size(); ++i) {
    EXPECT_EQ(input.reads[i].data(), scratch) << "read " << i;
    EXPECT_LE(input.reads[i].size(), Framing::DrainChunkBytes) << "read " << i;
  }
  ExpectMessage(Framing::ReadAsync(input, {}, Max), {42});
}

TEST(FramingReadTest, AnnouncedLengthIsComparedWithTheMaximumGiven) {
  MemoryReader input(Concat({FrameOf(Pattern(11)), FrameOf(Pattern(10))}));
  EXPECT_EQ(Framing::ReadAsync(input, {}, 10), Frame(FrameKind::Oversized, nullptr, 11));
  ExpectMessage(Framing::ReadAsync(input, {}, 10), Pattern(10));
}

class FramingPiecesTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FramingPiecesTest, FramesArrivingInPiecesAreReassembled) {
  const Bytes first = Pattern(300, 1);
  const Bytes second = Pattern(5, 2);
  // The parameter limits how many bytes one read returns, so a single read may bring only part of
  // a header or payload. With 1 byte per read, a header alone takes four reads.
  MemoryReader input(Concat({FrameOf(first), FrameOf(Pattern(20'000)), FrameOf(second)}), GetParam());
  ExpectMessage(Framing::ReadAsync(input, {}, 1000), first);
  EXPECT_EQ(Framing::ReadAsync(input, {}, 1000), Frame(FrameKind::Oversized, nullptr, 20'000));
  ExpectMessage(Framing::ReadAsync(input, {}, 1000), second);
  EXPECT_EQ(Framing::ReadAsync(input, {}, 1000), EndOfStream(0));
}

// 1: one byte per read; 3: every header split over two reads; 7: headers straddle payloads.
INSTANTIATE_TEST_SUITE_P(BytesPerRead, FramingPiecesTest, ::testing::Values(1, 3, 7));

TEST(FramingReadTest, StreamErrorsReachTheCallerUnchanged) {
  // The first frame covers offsets 0 to 8 and the second header 9 to 12. The failures thus fall in
  // a header (2), in a payload being kept (6) and in one being skipped (30,000); the last needs
  // the second ReadAsync.
  for (const std::size_t failAt : {std::size_t{2}, std::size_t{6}, std::size_t{30'000}}) {
    MemoryReader input(Concat({Header(5), Pattern(5), Header(70'000), Pattern(70'000)}));
    input.FailAt(failAt);
    const auto readTwice = [&input] {
      (void)Framing::ReadAsync(input, {}, Max);
      (void)Framing::ReadAsync(input, {}, Max);
    };
    EXPECT_THROW(readTwice(), IOException) << "failing at " << failAt;
  }
}

TEST(FramingReadTest, CancelledTokenStopsTheReadBeforeItTakesAnything) {
  MemoryReader input(FrameOf({1, 2, 3}));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW((void)Framing::ReadAsync(input, stop.get_token(), Max), OperationCanceledException);
  EXPECT_EQ(input.Position(), 0U);
}

// ---- writing ----

TEST(FramingWriteTest, LargestPayloadIsWrittenAsHeaderPayloadAndFlush) {
  const Bytes payload = Pattern(1'048'576);
  MemoryWriter output;
  Framing::WriteAsync(output, payload, {});
  // Stops the test on a wrong size, because the checks below take the first four bytes and compare
  // the payload's full length after them.
  ASSERT_EQ(output.Bytes().size(), 4U + payload.size());
  // 1,048,576 is 0x00100000, so with the lowest byte first the only nonzero byte is the third.
  EXPECT_THAT(std::span(output.Bytes()).first(4), ElementsAreArray({0x00, 0x00, 0x10, 0x00}));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), output.Bytes().begin() + 4));
  EXPECT_EQ(output.WriteCount(), 2U);
  EXPECT_EQ(output.FlushCount(), 1U);
  EXPECT_EQ(output.FlushedLength(), output.Bytes().size()) << "flushed after the whole frame";
}

TEST(FramingWriteTest, EmptyPayloadIsAZeroHeaderAndAFlush) {
  MemoryWriter output;
  Framing::WriteAsync(output, {}, {});
  EXPECT_EQ(output.Bytes(), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(output.FlushCount(), 1U);
}

// The length is checked before the header goes out. A header without its payload would leave the
// reader waiting and shift every later frame.
TEST(FramingWriteTest, OverlongPayloadIsRefusedBeforeAnyByteIsWritten) {
  const Bytes payload(1'048'577);
  MemoryWriter output;
  try {
    Framing::WriteAsync(output, payload, {});
    FAIL() << "an overlong payload was written";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
    EXPECT_EQ(error.Message(), "Message of 1048577 bytes exceeds the 1048576-byte limit.");
  }
  EXPECT_TRUE(output.Bytes().empty());
  EXPECT_EQ(output.FlushCount(), 0U);
}

TEST(FramingWriteTest, StreamFailureAfterTheHeaderLeavesThePartialFrameAndPropagates) {
  // Room for 6 bytes takes the 4-byte header and 2 bytes of payload. Nothing is rolled back, so
  // the stream cannot carry another frame after such a failure.
  MemoryWriter output(6);
  EXPECT_THROW(Framing::WriteAsync(output, Pattern(10), {}), IOException);
  EXPECT_EQ(output.Bytes().size(), 6U);
  EXPECT_EQ(output.FlushCount(), 0U);
}

TEST(FramingWriteTest, CancelledTokenWritesNothing) {
  MemoryWriter output;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Framing::WriteAsync(output, Bytes{1}, stop.get_token()), OperationCanceledException);
  EXPECT_TRUE(output.Bytes().empty());
}

// ---- the frame record ----

TEST(FrameTest, EqualityComparesThePayloadBufferNotItsContent) {
  const auto buffer = std::make_shared<const Frame::Buffer>(Frame::Buffer{1, 2});
  const Frame frame(FrameKind::Message, buffer, 2);
  // The copy shares the payload buffer, which is what makes it equal to the original; sameContent
  // has its own buffer with the same bytes.
  const Frame copy = frame;  // NOLINT(performance-unnecessary-copy-initialization)
  const Frame sameContent(FrameKind::Message, std::make_shared<const Frame::Buffer>(Frame::Buffer{1, 2}), 2);

  EXPECT_EQ(frame, copy);
  EXPECT_EQ(std::hash<Frame>{}(frame), std::hash<Frame>{}(copy));
  EXPECT_NE(frame, sameContent);
  EXPECT_NE(frame, Frame(FrameKind::Message, buffer, 3));
  EXPECT_NE(EndOfStream(5), Frame(FrameKind::Oversized, nullptr, 5));
  // The set keeps one of the two equal frames plus sameContent, which works only if equal frames
  // also have equal hashes.
  EXPECT_EQ(std::unordered_set<Frame>({frame, copy, sameContent}).size(), 2U);
}

TEST(FrameTest, TextListsTheTypeAndItsMembers) {
  EXPECT_EQ(Frame(FrameKind::Message, std::make_shared<const Frame::Buffer>(5), 5).ToString(),
            "Frame { Kind = Message, Payload = byte[5], DeclaredLength = 5 }");
  // A null payload is printed as byte[0], while the declared length still shows the announced
  // size, here one that needs more than 32 bits.
  EXPECT_EQ(Frame(FrameKind::Oversized, nullptr, 4'294'967'295).ToString(),
            "Frame { Kind = Oversized, Payload = byte[0], DeclaredLength = 4294967295 }");
  EXPECT_EQ(EndOfStream(0).ToString(), "Frame { Kind = EndOfStream, Payload = byte[0], DeclaredLength = 0 }");
}

// ---- over a real pipe ----

// Owns both ends of a pipe and ignores SIGPIPE while the test runs, restoring what was
// there before: a write to a pipe without a reader then fails with EPIPE, as in the host.
class FramingPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [readEnd, writeEnd] = MakePipe();
    readEnd_ = std::move(readEnd);
    writeEnd_ = std::move(writeEnd);
  }

  UniqueFd readEnd_;
  UniqueFd writeEnd_;

 private:
  // Built with the fixture, before SetUp and the test body run, so the signal is already ignored
  // at the first write.
  Zentravo::Kovra::Tests::Fixtures::IgnoredSigpipe ignoredSigpipe_;
};

TEST_F(FramingPipeTest, FramesWrittenByAnotherThreadAreReadBackWhole) {
  const std::vector<Bytes> payloads{
      Bytes{}, Pattern(1, 1), Pattern(65'536, 2), Pattern(65'537, 3), Pattern(1'048'576, 4), Pattern(300, 5)};
  // Writing needs its own thread: the frames total over a megabyte, more than a pipe normally
  // buffers, so a write blocks until the other side reads. The payloads are captured by reference
  // and declared before the thread, which joins on destruction, so they outlive it.
  std::jthread writerThread([&payloads, fd = std::move(writeEnd_)]() mutable {
    FdWriter output(std::move(fd));  // closing it ends the reader's input
    for (const Bytes& payload : payloads) {
      Framing::WriteAsync(output, payload, {});
    }
  });
  FdReader input(std::move(readEnd_));

  for (const Bytes& payload : payloads) {
    const Frame frame = Framing::ReadAsync(input, {}, Max);
    // The limits differ by direction: up to 1,048,576 bytes may be written, but only 65,536 are
    // accepted on reading. The payloads of 65,537 and 1,048,576 bytes therefore arrive as
    // Oversized.
    if (payload.size() > static_cast<std::size_t>(Max)) {
      EXPECT_EQ(frame, Frame(FrameKind::Oversized, nullptr, static_cast<std::int64_t>(payload.size())));
    } else {
      ExpectMessage(frame, payload);
    }
  }
  EXPECT_EQ(Framing::ReadAsync(input, {}, Max), EndOfStream(0));
}

TEST_F(FramingPipeTest, WritingToAPipeWithoutReaderIsAnIOException) {
  // Closing the only read end makes the next write fail with EPIPE. With SIGPIPE ignored, the
  // failure comes back as an error that turns into an exception and does not end the process.
  readEnd_.Reset();
  FdWriter output(writeEnd_.Get());
  EXPECT_THROW(Framing::WriteAsync(output, Bytes{'{', '}'}, {}), IOException);
}

}  // namespace
