#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/runtime/time_provider.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// A time provider for tests: time stands still until Advance or SetUtcNow moves it. Timers
// whose due time is reached fire synchronously inside that call, in order of due time (timers
// due at the same moment in the order they were made), each with "now" set to its due time.
// A timer made with a zero span fires at the next Advance or SetUtcNow, even one that does
// not move the clock (Advance(TimeSpan::zero())). Timer handles may outlive the provider.
// Time is moved by one thread at a time; any thread may read it and make or drop timers.
class ManualTimeProvider final : public ITimeProvider {
 public:
  // Starts at 2000-01-01T00:00:00Z unless told otherwise.
  explicit ManualTimeProvider(UtcTime start = DefaultStart());
  ~ManualTimeProvider() override;

  ManualTimeProvider(const ManualTimeProvider&) = delete;
  ManualTimeProvider& operator=(const ManualTimeProvider&) = delete;
  ManualTimeProvider(ManualTimeProvider&&) = delete;
  ManualTimeProvider& operator=(ManualTimeProvider&&) = delete;

  [[nodiscard]] UtcTime GetUtcNow() const override;
  [[nodiscard]] TimerHandle CreateTimer(TimeSpan due, std::function<void()> callback) override;

  // Time never goes back: a negative span, or an earlier time, fails with
  // ArgumentOutOfRangeException.
  void Advance(TimeSpan span);
  void SetUtcNow(UtcTime value);

  // The timers made and neither fired nor cancelled yet.
  [[nodiscard]] std::size_t PendingTimerCount() const;

  // Blocks until at least `count` timers are pending: lets a test advance time only once code
  // running on another thread has set up its timer.
  void WaitForPendingTimers(std::size_t count) const;

  [[nodiscard]] static UtcTime DefaultStart();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
