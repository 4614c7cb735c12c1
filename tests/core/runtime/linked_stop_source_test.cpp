/*
 * Tests a stop source that also stops when its parent token does, with the parent unaffected by
 * the child. Much of it concerns CancelAndWait, which must return after the callbacks on the
 * linked token have finished, whichever thread runs them, except when called from inside one of
 * those callbacks.
 */
#include "core/runtime/linked_stop_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

using Zentravo::Kovra::Core::Runtime::LinkedStopSource;

TEST(LinkedStopSourceTest, ParentStopsTheLinkedTokenButNotTheOtherWayRound) {
  std::stop_source parent;
  LinkedStopSource linked(parent.get_token());
  linked.Cancel();
  EXPECT_TRUE(linked.Token().stop_requested());
  EXPECT_FALSE(parent.stop_requested());

  std::stop_source otherParent;
  LinkedStopSource other(otherParent.get_token());
  EXPECT_FALSE(other.IsCancellationRequested());
  otherParent.request_stop();
  EXPECT_TRUE(other.IsCancellationRequested());
}

TEST(LinkedStopSourceTest, AnAlreadyStoppedParentStopsItAtOnce) {
  std::stop_source parent;
  parent.request_stop();
  const LinkedStopSource linked(parent.get_token());
  EXPECT_TRUE(linked.Token().stop_requested());
}

TEST(LinkedStopSourceTest, WorksWithoutParent) {
  LinkedStopSource linked;
  EXPECT_TRUE(linked.Token().stop_possible());
  linked.CancelAndWait();
  EXPECT_TRUE(linked.Token().stop_requested());
  linked.CancelAndWait();  // a second time returns at once
}

TEST(LinkedStopSourceTest, TheTokenOutlivesTheSource) {
  std::stop_source parent;
  std::stop_token token;
  {
    const LinkedStopSource linked(parent.get_token());
    // The token is kept past the scope, while the source and its link to the parent end there. A
    // later parent stop therefore leaves the token unstopped.
    token = linked.Token();
  }
  parent.request_stop();  // must not reach the destroyed source
  EXPECT_FALSE(token.stop_requested());
}

TEST(LinkedStopSourceTest, CancelAndWaitRunsTheCallbacksBeforeReturning) {
  LinkedStopSource linked;
  int ran = 0;
  const std::stop_callback first(linked.Token(), [&ran] { ++ran; });
  const std::stop_callback second(linked.Token(), [&ran] { ++ran; });
  linked.CancelAndWait();
  EXPECT_EQ(ran, 2);
}

// The semaphores force the order: the canceller's thread is inside the callback before this thread
// calls CancelAndWait, so this thread has to wait for work it did not start.
TEST(LinkedStopSourceTest, CancelAndWaitWaitsForCallbacksRunningOnTheThreadThatStoppedTheParent) {
  std::stop_source parent;
  LinkedStopSource linked(parent.get_token());
  std::binary_semaphore entered(0);
  std::binary_semaphore waiterArrived(0);
  std::atomic<bool> finished = false;
  const std::stop_callback slow(linked.Token(), [&] {
    entered.release();
    waiterArrived.acquire();
    // Gives the waiter every chance to return too early.
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::yield();
    }
    finished = true;
  });

  std::jthread canceller([&parent] { parent.request_stop(); });
  entered.acquire();
  // Must come before CancelAndWait. The callback blocks until this release, so the reverse order
  // would deadlock.
  waiterArrived.release();
  linked.CancelAndWait();
  EXPECT_TRUE(finished);
}

TEST(LinkedStopSourceTest, CancelAndWaitInsideOneOfItsCallbacksDoesNotWaitForItself) {
  LinkedStopSource linked;
  bool innerReturned = false;
  const std::stop_callback reentrant(linked.Token(), [&] {
    // Runs on the thread that is already executing this callback, so waiting for the callbacks to
    // finish would hang.
    linked.CancelAndWait();
    innerReturned = true;
  });
  linked.CancelAndWait();
  EXPECT_TRUE(innerReturned);
}

// Four threads race to stop the source, one through the parent and three through CancelAndWait.
// Whichever wins, the callback runs once, so finished must be 1 as soon as any CancelAndWait
// returns. Repeating the race 200 times varies the interleaving.
TEST(LinkedStopSourceTest, RacingCancellersAllSeeTheCallbacksFinished) {
  for (int round = 0; round < 200; ++round) {
    std::stop_source parent;
    const auto linked = std::make_shared<LinkedStopSource>(parent.get_token());
    std::atomic<int> finished = 0;
    const std::stop_callback callback(linked->Token(), [&finished] {
      std::this_thread::yield();
      ++finished;
    });
    std::atomic<int> sawUnfinished = 0;
    {
      // Leaving this scope joins the threads, so both counters are final when asserted.
      std::vector<std::jthread> threads;
      threads.emplace_back([&parent] { parent.request_stop(); });
      for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
          linked->CancelAndWait();
          if (finished != 1) {
            ++sawUnfinished;
          }
        });
      }
    }
    ASSERT_EQ(finished, 1);
    ASSERT_EQ(sawUnfinished, 0) << "round " << round;
  }
}

}  // namespace
