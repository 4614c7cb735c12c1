#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// A point in UTC (Unix time, leap seconds not counted) in ticks of 100 ns.
using UtcTime = std::chrono::sys_time<TimeSpan>;

// A one-shot timer. Destroying the handle cancels it and, when its callback is running on
// another thread at that moment, waits until the callback has returned, so the callback may
// safely use whatever outlives the handle. Destroying it from inside its own callback does
// not wait.
class ITimer {
 public:
  virtual ~ITimer() = default;

  ITimer(const ITimer&) = delete;
  ITimer& operator=(const ITimer&) = delete;
  ITimer(ITimer&&) = delete;
  ITimer& operator=(ITimer&&) = delete;

 protected:
  ITimer() = default;
};

using TimerHandle = std::unique_ptr<ITimer>;

// The clock and timer source of time-outs and of "now". Callers hold it as
// std::shared_ptr<ITimeProvider> (options, services): one provider serves many users, and a
// test hands the same manual provider to the code under test and keeps it to advance time.
class ITimeProvider {
 public:
  virtual ~ITimeProvider() = default;

  [[nodiscard]] virtual UtcTime GetUtcNow() const = 0;

  // Calls the callback once, when `due` has elapsed (a zero span is due at once). A negative
  // span fails with ArgumentOutOfRangeException; an empty callback with
  // ArgumentNullException. The callback must not throw.
  [[nodiscard]] virtual TimerHandle CreateTimer(TimeSpan due, std::function<void()> callback) = 0;

 protected:
  ITimeProvider() = default;
  ITimeProvider(const ITimeProvider&) = default;
  ITimeProvider& operator=(const ITimeProvider&) = default;
  ITimeProvider(ITimeProvider&&) = default;
  ITimeProvider& operator=(ITimeProvider&&) = default;
};

// The system clock for "now" and the steady clock for timers, so that a change of the wall
// clock neither shortens nor stretches a time-out. Each timer waits on a thread of the shared
// pool, which is free for other work once the timer has fired or been cancelled. The provider
// itself has no state.
class SystemTimeProvider final : public ITimeProvider {
 public:
  // The one shared instance.
  [[nodiscard]] static const std::shared_ptr<ITimeProvider>& Instance();

  [[nodiscard]] UtcTime GetUtcNow() const override;
  [[nodiscard]] TimerHandle CreateTimer(TimeSpan due, std::function<void()> callback) override;
};

}  // namespace Zentravo::Kovra::Core::Runtime
