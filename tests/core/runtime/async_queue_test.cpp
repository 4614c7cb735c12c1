/*
 * Exercises a queue that hands items from producers to consumers, with completion and stop tokens
 * as the two ways to end a wait. After Complete, queued items can still be taken, and then Take
 * yields nullopt; a stopped token makes a waiting call throw instead.
 */
#include "core/runtime/async_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/errors.hpp"

namespace {

using Zentravo::Kovra::Core::Runtime::AsyncQueue;
using Zentravo::Kovra::Core::Runtime::InvalidOperationException;
using Zentravo::Kovra::Core::Runtime::OperationCanceledException;

TEST(AsyncQueueTest, DrainsInOrderAfterCompletionThenYieldsNothing) {
  AsyncQueue<std::string> queue;
  queue.Put("a", {});
  queue.Put("b", {});
  queue.Complete();
  // Completing twice is allowed and changes nothing.
  queue.Complete();
  EXPECT_EQ(queue.Take({}), "a");
  EXPECT_EQ(queue.Take({}), "b");
  EXPECT_EQ(queue.Take({}), std::nullopt);
  EXPECT_FALSE(queue.WaitToRead({}));
}

TEST(AsyncQueueTest, PutRefusesAStoppedTokenAndACompletedQueue) {
  AsyncQueue<int> queue;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(queue.Put(1, stop.get_token()), OperationCanceledException);
  // The refused Put must not leave its item behind.
  EXPECT_EQ(queue.TryTake(), std::nullopt);

  queue.Complete();
  EXPECT_THROW(queue.Put(2, {}), InvalidOperationException);
}

TEST(AsyncQueueTest, AQueuedItemWinsOverAStoppedToken) {
  AsyncQueue<int> queue;
  queue.Put(7, {});
  std::stop_source stop;
  stop.request_stop();
  // The token matters just when there is nothing to take: the first call returns 7, the second
  // finds the queue empty and throws.
  EXPECT_EQ(queue.Take(stop.get_token()), 7);
  EXPECT_THROW(static_cast<void>(queue.Take(stop.get_token())), OperationCanceledException);
}

TEST(AsyncQueueTest, StoppingTheTokenWakesABlockedConsumer) {
  AsyncQueue<int> queue;
  std::stop_source stop;
  // Declared last, so the thread is joined before the queue and stop source it refers to are
  // destroyed. The stop may come before or during the wait; both must throw.
  std::jthread consumer(
      [&] { EXPECT_THROW(static_cast<void>(queue.WaitToRead(stop.get_token())), OperationCanceledException); });
  stop.request_stop();
}

TEST(AsyncQueueTest, CompletionWakesABlockedConsumer) {
  AsyncQueue<int> queue;
  std::jthread consumer([&] { EXPECT_EQ(queue.Take({}), std::nullopt); });
  queue.Complete();
}

TEST(AsyncQueueTest, ProducerAndConsumerOnTwoThreadsKeepTheOrder) {
  constexpr int kCount = 20'000;
  const auto queue = std::make_shared<AsyncQueue<int>>();
  std::jthread producer([queue] {
    for (int i = 0; i < kCount; ++i) {
      queue->Put(i, {});
    }
    queue->Complete();
  });
  std::vector<int> received;
  // The loop tests whether the optional holds an item, not the item's value, so the first item, 0,
  // does not end it.
  while (auto item = queue->Take({})) {
    received.push_back(*item);
  }
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
  }
}

}  // namespace
