#include "core/runtime/buffered_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <numeric>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/errors.hpp"
#include "core/runtime/memory_stream.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;
using Bytes = std::vector<std::uint8_t>;

Bytes Sequence(std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Reads everything in pieces of `pieceSize`.
Bytes ReadToEnd(IByteReader& reader, std::size_t pieceSize) {
  Bytes all;
  Bytes piece(pieceSize);
  while (const std::size_t count = reader.Read(piece, {})) {
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return all;
}

// A source that answers each read with the next step: some bytes, or a failure.
class StepReader final : public IByteReader {
 public:
  using Step = std::variant<Bytes, std::exception_ptr>;
  explicit StepReader(std::deque<Step> steps) : steps_(std::move(steps)) {}

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token /*stopToken*/) override {
    if (steps_.empty()) {
      return 0;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (const auto* failure = std::get_if<std::exception_ptr>(&step)) {
      std::rethrow_exception(*failure);
    }
    const Bytes& bytes = std::get<Bytes>(step);
    EXPECT_LE(bytes.size(), buffer.size());
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return bytes.size();
  }

 private:
  std::deque<Step> steps_;
};

TEST(BufferedReaderTest, DeliversTheSourceUnchangedWhateverTheSizesAsked) {
  const Bytes content = Sequence(50'000);
  const struct {
    std::size_t SourcePiece;
    std::size_t ReadPiece;
    std::size_t Capacity;
  } cases[] = {{MemoryReader::Unlimited, 1, 16},  {MemoryReader::Unlimited, 7, 16},     {3, 5, 16},
               {MemoryReader::Unlimited, 16, 16}, {MemoryReader::Unlimited, 4096, 100}, {1, 64, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.SourcePiece << " / " << c.ReadPiece << " / " << c.Capacity);
    BufferedReader reader(std::make_unique<MemoryReader>(content, c.SourcePiece), c.Capacity);
    EXPECT_EQ(ReadToEnd(reader, c.ReadPiece), content);
  }
}

// A frame is read as its 4-byte header, then its payload.
TEST(BufferedReaderTest, ManySmallFramesCostOneSourceReadPerChunk) {
  constexpr std::size_t FrameBytes = 64;
  auto source = std::make_unique<MemoryReader>(Sequence(100 * FrameBytes));
  const MemoryReader& counted = *source;
  BufferedReader reader(std::move(source), 16'384);

  std::array<std::uint8_t, 4> header{};
  std::array<std::uint8_t, FrameBytes - 4> payload{};
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(reader.Read(header, {}), header.size());
    ASSERT_EQ(reader.Read(payload, {}), payload.size());
  }
  EXPECT_EQ(counted.ReadCount(), 1U) << "6,400 bytes fit in one chunk";
  EXPECT_EQ(reader.Read(header, {}), 0U);
}

TEST(BufferedReaderTest, AReadAsLargeAsTheChunkGoesStraightToTheSource) {
  auto source = std::make_unique<MemoryReader>(Sequence(300));
  const MemoryReader& counted = *source;
  BufferedReader reader(std::move(source), 100);
  std::array<std::uint8_t, 100> buffer{};
  EXPECT_EQ(reader.Read(buffer, {}), 100U);
  EXPECT_EQ(counted.Position(), 100U) << "nothing read ahead";
  EXPECT_EQ(buffer[99], 99);
}

TEST(BufferedReaderTest, AFailureOfTheSourcePassesAndLeavesNothingStaleBehind) {
  std::deque<StepReader::Step> steps;
  steps.emplace_back(Bytes{1, 2, 3});
  steps.emplace_back(std::make_exception_ptr(IOException("Read failed: it broke")));
  steps.emplace_back(Bytes{4, 5});
  BufferedReader reader(std::make_unique<StepReader>(std::move(steps)), 16);
  std::array<std::uint8_t, 3> buffer{};

  ASSERT_EQ(reader.Read(buffer, {}), 3U);
  EXPECT_THROW(static_cast<void>(reader.Read(buffer, {})), IOException);
  ASSERT_EQ(reader.Read(buffer, {}), 2U);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(reader.Read(buffer, {}), 0U);
}

TEST(BufferedReaderTest, AStoppedTokenFailsEvenWithBytesLeftOver) {
  BufferedReader reader(std::make_unique<MemoryReader>(Sequence(10)), 16);
  std::array<std::uint8_t, 2> buffer{};
  ASSERT_EQ(reader.Read(buffer, {}), 2U);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(static_cast<void>(reader.Read(buffer, stop.get_token())), OperationCanceledException);
  EXPECT_EQ(reader.Read(buffer, {}), 2U);
  EXPECT_EQ(buffer[0], 2);
}

TEST(BufferedReaderTest, RefusesNoSourceAndNoRoom) {
  EXPECT_THROW(BufferedReader(nullptr), ArgumentNullException);
  EXPECT_THROW(BufferedReader(std::make_unique<MemoryReader>(Bytes{}), 0), ArgumentOutOfRangeException);
}

}  // namespace
