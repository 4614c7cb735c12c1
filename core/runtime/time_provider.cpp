#include "core/runtime/time_provider.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/runtime/errors.hpp"
#include "core/runtime/thread_pool.hpp"

namespace Zentravo::Kovra::Core::Runtime {

namespace {

struct TimerState {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  // The pool thread while it runs the callback; no id otherwise.
  std::thread::id firing;
  std::function<void()> callback;
};

class SystemTimer final : public ITimer {
 public:
  SystemTimer(TimeSpan due, std::function<void()> callback) : state_(std::make_shared<TimerState>()) {
    state_->callback = std::move(callback);
    // A due time beyond a century would overflow the steady clock; it never comes anyway.
    constexpr TimeSpan kFarFuture = std::chrono::hours(24 * 365 * 100);
    const auto deadline = std::chrono::steady_clock::now() + std::min(due, kFarFuture);
    // A pool thread waits out the time, so that a dialog's time-out does not start a thread
    // of its own each time.
    ThreadPool::Shared().Post([state = state_, deadline] {
      std::unique_lock lock(state->mutex);
      if (state->changed.wait_until(lock, deadline, [&state] { return state->cancelled; })) {
        return;
      }
      state->firing = std::this_thread::get_id();
      lock.unlock();
      state->callback();
      lock.lock();
      state->firing = std::thread::id();
      state->changed.notify_all();
    });
  }

  SystemTimer(const SystemTimer&) = delete;
  SystemTimer& operator=(const SystemTimer&) = delete;
  SystemTimer(SystemTimer&&) = delete;
  SystemTimer& operator=(SystemTimer&&) = delete;

  ~SystemTimer() override {
    std::unique_lock lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
    // Waits for a running callback, unless this is that callback destroying its own timer:
    // it cannot wait for itself, and the pool thread owns the shared state until it returns.
    if (state_->firing != std::this_thread::get_id()) {
      state_->changed.wait(lock, [this] { return state_->firing == std::thread::id(); });
    }
  }

 private:
  std::shared_ptr<TimerState> state_;
};

}  // namespace

const std::shared_ptr<ITimeProvider>& SystemTimeProvider::Instance() {
  static const std::shared_ptr<ITimeProvider> instance = std::make_shared<SystemTimeProvider>();
  return instance;
}

UtcTime SystemTimeProvider::GetUtcNow() const {
  return std::chrono::time_point_cast<TimeSpan>(std::chrono::system_clock::now());
}

TimerHandle SystemTimeProvider::CreateTimer(TimeSpan due, std::function<void()> callback) {
  if (!callback) {
    throw ArgumentNullException("callback");
  }
  if (due < TimeSpan::zero()) {
    throw ArgumentOutOfRangeException("The due time must not be negative.", "due");
  }
  return std::make_unique<SystemTimer>(due, std::move(callback));
}

}  // namespace Zentravo::Kovra::Core::Runtime
