/*
 * Checks the provider that runs on the real clock. Its timers fire on a thread other than the
 * caller's, so the tests use semaphores rather than sleeps to know how far a callback has got.
 * Destroying a handle is tested before the timer is due, during its callback and from inside it.
 */
#include "core/runtime/time_provider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;

TEST(SystemTimeProviderTest, NowIsTheSystemClockInUtc) {
  const auto& provider = SystemTimeProvider::Instance();
  EXPECT_EQ(provider, SystemTimeProvider::Instance());
  // The bounds are rounded outward to whole ticks, so that rounding of the provider's own time
  // cannot put it outside them.
  const auto before = std::chrono::floor<TimeSpan>(std::chrono::system_clock::now());
  const UtcTime now = provider->GetUtcNow();
  const auto after = std::chrono::ceil<TimeSpan>(std::chrono::system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(SystemTimeProviderTest, ADueTimerFiresOnAnotherThread) {
  std::binary_semaphore fired(0);
  std::thread::id ranOn;
  const TimerHandle timer = SystemTimeProvider::Instance()->CreateTimer(TimeSpan::zero(), [&] {
    ranOn = std::this_thread::get_id();
    fired.release();
  });
  fired.acquire();
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(SystemTimeProviderTest, ADestroyedTimerNeverFires) {
  std::atomic<bool> fired = false;
  TimerHandle timer = SystemTimeProvider::Instance()->CreateTimer(std::chrono::hours(1), [&fired] { fired = true; });
  // An hour is far beyond the test's run, so the reset has to drop the timer rather than wait for
  // it.
  timer.reset();
  EXPECT_FALSE(fired);
}

TEST(SystemTimeProviderTest, DestroyingWaitsForARunningCallback) {
  std::binary_semaphore entered(0);
  std::binary_semaphore proceed(0);
  std::atomic<bool> finished = false;
  TimerHandle timer = SystemTimeProvider::Instance()->CreateTimer(TimeSpan::zero(), [&] {
    entered.release();
    proceed.acquire();
    finished = true;
  });
  // From here the callback is running and held at proceed, so the reset below cannot simply cancel
  // it.
  entered.acquire();
  std::jthread destroyer([&] {
    timer.reset();
    EXPECT_TRUE(finished);
  });
  proceed.release();
}

TEST(SystemTimeProviderTest, ACallbackMayDestroyItsOwnTimer) {
  std::binary_semaphore handleStored(0);
  std::binary_semaphore done(0);
  TimerHandle timer;
  timer = SystemTimeProvider::Instance()->CreateTimer(TimeSpan::zero(), [&] {
    // With a due time of zero the callback can start before the assignment to timer is done; it
    // must not touch the handle until then.
    handleStored.acquire();
    // Must return while the callback is still running, or it would wait for itself.
    timer.reset();
    done.release();
  });
  handleStored.release();
  done.acquire();
  EXPECT_EQ(timer, nullptr);
}

TEST(SystemTimeProviderTest, RefusesANegativeDueTimeAndAnEmptyCallback) {
  auto& provider = *SystemTimeProvider::Instance();
  EXPECT_THROW(static_cast<void>(provider.CreateTimer(TimeSpan(-1), [] {})), ArgumentOutOfRangeException);
  EXPECT_THROW(static_cast<void>(provider.CreateTimer(TimeSpan::zero(), nullptr)), ArgumentNullException);
}

}  // namespace
