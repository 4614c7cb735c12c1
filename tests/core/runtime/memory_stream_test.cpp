/*
 * Checks the in-memory reader and writer that stand for the two ends of a byte stream. The reader
 * tests limit how much one Read delivers, by a per-read maximum or by the buffer, and make it fail
 * at a chosen offset. The writer tests compare the collected bytes with the write and flush
 * counters, also after a failure. Both sides are given a stopped token to show that a cancelled
 * call changes nothing.
 */
#include "core/runtime/memory_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;
using Bytes = std::vector<std::uint8_t>;

// Reads until a count of 0, which marks the end of input, and notes the size of the reads if
// counts is given. Just the first count bytes of the buffer are taken, since a short read leaves
// older bytes behind them.
Bytes ReadAll(MemoryReader& reader, std::size_t bufferSize, std::vector<std::size_t>* counts = nullptr) {
  Bytes all;
  std::vector<std::uint8_t> buffer(bufferSize);
  while (const std::size_t count = reader.Read(buffer, {})) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    if (counts != nullptr) {
      counts->push_back(count);
    }
  }
  return all;
}

TEST(MemoryReaderTest, DeliversAtMostTheGivenNumberOfBytesPerRead) {
  const Bytes data{1, 2, 3, 4, 5, 6, 7};
  // Seven bytes at three per read arrive as 3, 3 and 1, although the buffer has room for 16.
  MemoryReader reader(data, 3);
  std::vector<std::size_t> counts;
  EXPECT_EQ(ReadAll(reader, 16, &counts), data);
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 3, 1}));
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(reader.Read(buffer, {}), 0U) << "the end of input repeats";
  EXPECT_EQ(reader.Position(), data.size());
}

TEST(MemoryReaderTest, NeverFillsMoreThanTheBuffer) {
  const Bytes data{1, 2, 3, 4, 5};
  MemoryReader reader(data);
  std::vector<std::size_t> counts;
  EXPECT_EQ(ReadAll(reader, 2, &counts), data);
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 1}));
}

TEST(MemoryReaderTest, FailsAtTheGivenOffsetAfterDeliveringTheBytesBeforeIt) {
  MemoryReader reader({1, 2, 3, 4, 5, 6});
  reader.FailAt(4);
  std::array<std::uint8_t, 16> buffer{};
  ASSERT_EQ(reader.Read(buffer, {}), 4U) << "a read stops short of the failure";
  EXPECT_EQ((Bytes(buffer.begin(), buffer.begin() + 4)), (Bytes{1, 2, 3, 4}));
  EXPECT_THROW((void)reader.Read(buffer, {}), IOException);
  // The failure is lasting: reading again throws again instead of skipping the bad offset.
  EXPECT_THROW((void)reader.Read(buffer, {}), IOException);
}

TEST(MemoryReaderTest, CancelledReadTakesNothing) {
  MemoryReader reader({1, 2, 3});
  std::stop_source stop;
  stop.request_stop();
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_THROW((void)reader.Read(buffer, stop.get_token()), OperationCanceledException);
  EXPECT_EQ(reader.Position(), 0U);
  // The cancelled read did not move the position, so all three bytes are still there.
  EXPECT_EQ(reader.Read(buffer, {}), 3U);
}

TEST(MemoryReaderTest, RefusesZeroBytesPerRead) { EXPECT_THROW(MemoryReader({1}, 0), ArgumentOutOfRangeException); }

TEST(MemoryWriterTest, CollectsBytesAndRecordsWritesAndFlushes) {
  MemoryWriter writer;
  writer.Write(Bytes{1, 2}, {});
  writer.Flush({});
  // An empty write adds no bytes but still counts, which makes three writes for three bytes.
  writer.Write(Bytes{}, {});
  writer.Write(Bytes{3}, {});
  EXPECT_EQ(writer.Bytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(writer.WriteCount(), 3U);
  EXPECT_EQ(writer.FlushCount(), 1U);
  EXPECT_EQ(writer.FlushedLength(), 2U) << "the last byte came after the flush";
}

TEST(MemoryWriterTest, ClosedPeerKeepsWhatFitAndFailsEveryLaterWrite) {
  MemoryWriter writer(3);
  writer.Write(Bytes{1, 2}, {});
  // With room for three bytes, the 3 is kept, the 4 is lost and the call throws. A write that
  // fails this way is not counted, so WriteCount stays at 1.
  EXPECT_THROW(writer.Write(Bytes{3, 4}, {}), IOException);
  EXPECT_THROW(writer.Write(Bytes{5}, {}), IOException);
  EXPECT_EQ(writer.Bytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(writer.WriteCount(), 1U);
}

TEST(MemoryWriterTest, CancelledWriteAndFlushDoNothing) {
  MemoryWriter writer;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(writer.Write(Bytes{1}, stop.get_token()), OperationCanceledException);
  EXPECT_THROW(writer.Flush(stop.get_token()), OperationCanceledException);
  EXPECT_TRUE(writer.Bytes().empty());
  EXPECT_EQ(writer.FlushCount(), 0U);
}

}  // namespace
