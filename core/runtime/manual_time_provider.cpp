/*
 * Keeps a simulated clock whose timers run inside the call that moves it forward. Clock, timer map
 * and the record of the firing callback sit in one shared block under one mutex, and each handle
 * holds a reference to that block, so cancelling works after the provider is gone. Advance and
 * SetUtcNow both end in MoveTo, which takes due timers out of the map and runs them unlocked;
 * dropping a handle ends in Cancel, which removes the timer or waits for its running callback.
 */
#include "core/runtime/manual_time_provider.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

struct ManualTimeProvider::Shared {
  // Ordered by due time, then by sequence, so the first map entry is the next to fire and timers
  // with equal due times stay distinct.
  struct Key {
    UtcTime due;
    std::uint64_t sequence;
    auto operator<=>(const Key&) const = default;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  UtcTime now;
  std::uint64_t nextSequence = 0;
  std::map<Key, std::function<void()>> timers;
  // The timer whose callback runs right now, and on which thread.
  std::optional<Key> firing;
  std::thread::id firingThread;

  // Fires, one at a time and without holding the lock, every timer due by `target`.
  void MoveTo(UtcTime target) {
    std::unique_lock lock(mutex);
    // The map is read afresh on each pass, so a timer that a callback creates within the target
    // still fires in this call: moving from 0 to 10, a callback at 4 that asks for 3 more gets its
    // turn at 7.
    while (!timers.empty() && timers.begin()->first.due <= target) {
      auto node = timers.extract(timers.begin());
      if (node.key().due > now) {
        now = node.key().due;
      }
      firing = node.key();
      firingThread = std::this_thread::get_id();
      changed.notify_all();
      // Unlocked so that the callback can read the time, create timers or drop handles, which all
      // take this mutex.
      lock.unlock();
      node.mapped()();
      lock.lock();
      firing.reset();
      changed.notify_all();
    }
    if (target > now) {
      now = target;
    }
  }

  void Cancel(const Key& key) {
    std::unique_lock lock(mutex);
    if (timers.erase(key) > 0) {
      changed.notify_all();
      return;
    }
    // A callback that drops its own handle must not wait for itself to finish; on another thread
    // the wait makes sure the callback has ended before the handle's destruction completes.
    if (firingThread != std::this_thread::get_id()) {
      changed.wait(lock, [&] { return firing != key; });
    }
  }
};

namespace {

class ManualTimer final : public ITimer {
 public:
  explicit ManualTimer(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ManualTimer(const ManualTimer&) = delete;
  ManualTimer& operator=(const ManualTimer&) = delete;
  ManualTimer(ManualTimer&&) = delete;
  ManualTimer& operator=(ManualTimer&&) = delete;
  ~ManualTimer() override { cancel_(); }

 private:
  std::function<void()> cancel_;
};

}  // namespace

ManualTimeProvider::ManualTimeProvider(UtcTime start) : shared_(std::make_shared<Shared>()) { shared_->now = start; }

ManualTimeProvider::~ManualTimeProvider() = default;

UtcTime ManualTimeProvider::DefaultStart() {
  return std::chrono::sys_days(std::chrono::year(2000) / std::chrono::January / 1);
}

UtcTime ManualTimeProvider::GetUtcNow() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->now;
}

TimerHandle ManualTimeProvider::CreateTimer(TimeSpan due, std::function<void()> callback) {
  if (!callback) {
    throw ArgumentNullException("callback");
  }
  if (due < TimeSpan::zero()) {
    throw ArgumentOutOfRangeException("The due time must not be negative.", "due");
  }
  std::lock_guard lock(shared_->mutex);
  const Shared::Key key{shared_->now + due, shared_->nextSequence++};
  shared_->timers.emplace(key, std::move(callback));
  shared_->changed.notify_all();
  return std::make_unique<ManualTimer>([shared = shared_, key] { shared->Cancel(key); });
}

void ManualTimeProvider::Advance(TimeSpan span) {
  if (span < TimeSpan::zero()) {
    throw ArgumentOutOfRangeException("Time cannot go back.", "span");
  }
  shared_->MoveTo(GetUtcNow() + span);
}

void ManualTimeProvider::SetUtcNow(UtcTime value) {
  if (value < GetUtcNow()) {
    throw ArgumentOutOfRangeException("Time cannot go back.", "value");
  }
  shared_->MoveTo(value);
}

std::size_t ManualTimeProvider::PendingTimerCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->timers.size();
}

void ManualTimeProvider::WaitForPendingTimers(std::size_t count) const {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->timers.size() >= count; });
}

}  // namespace Zentravo::Kovra::Core::Runtime
