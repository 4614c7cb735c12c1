/*
 * Tests a pool that lends byte buffers through leases, which give their buffer back when
 * destroyed. Together the tests fix the contract: a buffer may be larger than requested, keeps its
 * old contents when reused, and belongs to one live lease at a time, across threads too.
 */
#include "core/runtime/buffer_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Zentravo::Kovra::Core::Runtime::BufferPool;

TEST(BufferPoolTest, RentedBuffersAreAtLeastTheSizeAskedFor) {
  BufferPool pool;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{256}, std::size_t{257},
                                 std::size_t{16'384}, std::size_t{1} << 20U, (std::size_t{1} << 20U) + 1}) {
    const auto lease = pool.Rent(size);
    // A request for 0 bytes must still yield a span of at least 1.
    EXPECT_GE(lease.Span().size(), std::max<std::size_t>(size, 1)) << size;
  }
}

TEST(BufferPoolTest, ReturnedBufferIsReusedAsItWasLeft) {
  BufferPool pool;
  const std::uint8_t* first = nullptr;
  {
    const auto lease = pool.Rent(16'384);
    first = lease.Span().data();
    std::fill(lease.Span().begin(), lease.Span().end(), std::uint8_t{0xAB});
  }
  // The smaller request, 16,000 after 16,384, must be served by the buffer just returned, so
  // callers cannot expect zeroed memory.
  const auto again = pool.Rent(16'000);
  ASSERT_EQ(again.Span().data(), first);
  EXPECT_EQ(again.Span()[0], 0xAB) << "buffers are not cleared on return";
}

TEST(BufferPoolTest, LiveLeasesNeverShareABuffer) {
  BufferPool pool;
  auto first = pool.Rent(1000);
  const auto second = pool.Rent(1000);
  EXPECT_NE(first.Span().data(), second.Span().data());

  // A moved lease hands its buffer over and gives it back only once.
  const std::uint8_t* data = first.Span().data();
  auto moved = std::move(first);
  EXPECT_TRUE(first.Span().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.Span().data(), data);
}

TEST(BufferPoolTest, ThreadsRentingAtOnceEachGetTheirOwnBuffer) {
  BufferPool pool;
  constexpr int Threads = 8;
  constexpr int Rounds = 500;
  std::vector<int> corrupted(Threads, 0);
  {
    std::vector<std::jthread> workers;
    for (int id = 0; id < Threads; ++id) {
      workers.emplace_back([&pool, &corrupted, id] {
        // Marks run from 1 to 8, one per thread, so a buffer shared by two threads would show a
        // foreign value.
        const auto mark = static_cast<std::uint8_t>(id + 1);
        for (int round = 0; round < Rounds; ++round) {
          const auto lease = pool.Rent(512);
          const auto span = lease.Span();
          std::fill(span.begin(), span.end(), mark);
          // Gives other threads a chance to overwrite the buffer between the fill and the check.
          std::this_thread::yield();
          if (!std::all_of(span.begin(), span.end(), [mark](std::uint8_t b) { return b == mark; })) {
            ++corrupted[static_cast<std::size_t>(id)];
          }
        }
      });
    }
  }
  // Each worker writes just its own slot, and the inner scope has joined them, so reading the
  // counts needs no lock.
  EXPECT_EQ(corrupted, std::vector<int>(Threads, 0));
}

TEST(BufferPoolTest, SharedPoolIsOneInstance) { EXPECT_EQ(&BufferPool::Shared(), &BufferPool::Shared()); }

}  // namespace
