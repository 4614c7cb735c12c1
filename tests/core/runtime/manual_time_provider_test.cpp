/*
 * Exercises a clock that moves when a test tells it to. Tests create timers on it, move it with
 * Advance or SetUtcNow, then check which callbacks ran and what time they saw. The fixture holds a
 * fresh provider and a log, to which the callbacks made by Record append a name and the ticks
 * since DefaultStart. The threaded tests use semaphores to fix the order of events between making,
 * firing and destroying a timer.
 */
#include "core/runtime/manual_time_provider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;
using std::chrono::milliseconds;
using std::chrono::seconds;

class ManualTimeProviderTest : public testing::Test {
 protected:
  // Records which timer fired, and the time it saw.
  std::function<void()> Record(std::string name) {
    return [this, name = std::move(name)] {
      // The offset is in ticks of TimeSpan: a timer due after seconds(1) logs 10000000, so a tick
      // is 100 ns.
      fired_.push_back(name + "@" + std::to_string((time_.GetUtcNow() - ManualTimeProvider::DefaultStart()).count()));
    };
  }

  ManualTimeProvider time_;
  std::vector<std::string> fired_;
};

TEST_F(ManualTimeProviderTest, TimeStandsStillUntilMoved) {
  EXPECT_EQ(time_.GetUtcNow(), ManualTimeProvider::DefaultStart());
  time_.Advance(TimeSpan(15));
  EXPECT_EQ(time_.GetUtcNow(), ManualTimeProvider::DefaultStart() + TimeSpan(15));
  const UtcTime later = ManualTimeProvider::DefaultStart() + std::chrono::days(1);
  time_.SetUtcNow(later);
  EXPECT_EQ(time_.GetUtcNow(), later);

  EXPECT_THROW(time_.Advance(TimeSpan(-1)), ArgumentOutOfRangeException);
  // A step back by a single tick is already refused, and neither refused call moves the clock.
  EXPECT_THROW(time_.SetUtcNow(later - TimeSpan(1)), ArgumentOutOfRangeException);
  EXPECT_EQ(time_.GetUtcNow(), later);
}

TEST_F(ManualTimeProviderTest, TimersFireInDueOrderInsideAdvanceEachAtItsDueTime) {
  const TimerHandle late = time_.CreateTimer(seconds(3), Record("late"));
  const TimerHandle early = time_.CreateTimer(seconds(1), Record("early"));
  const TimerHandle tieA = time_.CreateTimer(seconds(2), Record("tieA"));
  const TimerHandle tieB = time_.CreateTimer(seconds(2), Record("tieB"));
  EXPECT_EQ(time_.PendingTimerCount(), 4U);

  // Ends one tick before the earliest due time, so nothing may fire yet.
  time_.Advance(seconds(1) - TimeSpan(1));
  EXPECT_TRUE(fired_.empty());
  // Moves from 1 s less a tick to 6 s less a tick, past all four timers at once. Callbacks must
  // see their own due time rather than the end of the step, and the two due at 2 s fire in the
  // order they were created.
  time_.Advance(seconds(5));
  EXPECT_EQ(fired_, (std::vector<std::string>{"early@10000000", "tieA@20000000", "tieB@20000000", "late@30000000"}));
  EXPECT_EQ(time_.GetUtcNow() - ManualTimeProvider::DefaultStart(), seconds(6) - TimeSpan(1));
  EXPECT_EQ(time_.PendingTimerCount(), 0U);

  time_.Advance(seconds(10));
  EXPECT_EQ(fired_.size(), 4U);  // one-shot
}

TEST_F(ManualTimeProviderTest, AZeroDueTimerFiresAtTheNextAdvanceEvenOfZero) {
  const TimerHandle timer = time_.CreateTimer(TimeSpan::zero(), Record("now"));
  EXPECT_TRUE(fired_.empty());
  time_.Advance(TimeSpan::zero());
  EXPECT_EQ(fired_, std::vector<std::string>{"now@0"});
}

TEST_F(ManualTimeProviderTest, ADestroyedTimerNeverFires) {
  TimerHandle timer = time_.CreateTimer(milliseconds(5), Record("gone"));
  timer.reset();
  EXPECT_EQ(time_.PendingTimerCount(), 0U);
  time_.Advance(seconds(1));
  EXPECT_TRUE(fired_.empty());
}

TEST_F(ManualTimeProviderTest, CallbacksMayMakeAndDropTimers) {
  TimerHandle self;
  TimerHandle chained;
  self = time_.CreateTimer(seconds(1), [&] {
    self.reset();  // must not wait for itself
    chained = time_.CreateTimer(seconds(1), Record("chained"));
  });
  const TimerHandle beyond = time_.CreateTimer(seconds(5), Record("beyond"));
  // The chained timer is made at 1 s and due at 2 s, still inside this step to 3 s, so the same
  // Advance must pick it up. The one due at 5 s stays out.
  time_.Advance(seconds(3));
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(fired_, std::vector<std::string>{"chained@20000000"});
}

TEST_F(ManualTimeProviderTest, AHandleMayOutliveTheProvider) {
  TimerHandle timer;
  {
    // Dies at the end of the block with its timer still pending, so the reset below runs without a
    // provider.
    ManualTimeProvider shortLived;
    timer = shortLived.CreateTimer(seconds(1), [] {});
  }
  timer.reset();
}

TEST_F(ManualTimeProviderTest, WaitForPendingTimersSeesATimerMadeOnAnotherThread) {
  std::atomic<bool> fired = false;
  std::binary_semaphore done(0);
  std::jthread worker([&] {
    const TimerHandle timer = time_.CreateTimer(seconds(1), [&fired] { fired = true; });
    // Keeps the handle in scope until the main thread has advanced; returning earlier would
    // destroy the timer.
    done.acquire();
  });
  // Without this wait Advance could run before the worker has made its timer, which would then be
  // due a second later than the clock ever gets.
  time_.WaitForPendingTimers(1);
  time_.Advance(seconds(1));
  EXPECT_TRUE(fired);
  done.release();
}

TEST_F(ManualTimeProviderTest, DestroyingOnAnotherThreadWaitsForARunningCallback) {
  std::binary_semaphore entered(0);
  std::binary_semaphore proceed(0);
  std::atomic<bool> finished = false;
  TimerHandle timer = time_.CreateTimer(seconds(1), [&] {
    entered.release();
    proceed.acquire();
    finished = true;
  });
  std::jthread advancer([this] { time_.Advance(seconds(1)); });
  // The callback is now running and held at proceed, so the reset on the other thread meets it
  // midway.
  entered.acquire();
  std::jthread destroyer([&] {
    timer.reset();
    EXPECT_TRUE(finished);
  });
  proceed.release();
}

TEST_F(ManualTimeProviderTest, RefusesANegativeDueTimeAndAnEmptyCallback) {
  EXPECT_THROW(static_cast<void>(time_.CreateTimer(TimeSpan(-1), [] {})), ArgumentOutOfRangeException);
  EXPECT_THROW(static_cast<void>(time_.CreateTimer(seconds(1), nullptr)), ArgumentNullException);
}

}  // namespace
