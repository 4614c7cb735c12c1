#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// An unbounded first-in-first-out queue between one producer and one consumer that the
// producer can complete ("nothing further will come"). Putting never waits for room. Waking
// the consumer only signals a condition variable: the consumer's code never runs inside the
// producer's call. Share it with std::shared_ptr when the producer may outlive the consumer.
template <typename T>
class AsyncQueue {
 public:
  AsyncQueue() = default;
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;
  AsyncQueue(AsyncQueue&&) = delete;
  AsyncQueue& operator=(AsyncQueue&&) = delete;
  ~AsyncQueue() = default;

  // Fails with OperationCanceledException when the token is already stopped, and with
  // InvalidOperationException once the queue has been completed.
  void Put(T item, std::stop_token token) {
    ThrowIfStopped(token);
    std::lock_guard lock(mutex_);
    if (completed_) {
      throw InvalidOperationException("The queue has been completed.");
    }
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  // Completing twice is harmless.
  void Complete() noexcept {
    std::lock_guard lock(mutex_);
    completed_ = true;
    changed_.notify_all();
  }

  // Blocks until an item is available (true) or the queue is completed and empty (false).
  // Fails with OperationCanceledException when the token is stopped before either; an item
  // that is already there is reported even when the token is stopped.
  [[nodiscard]] bool WaitToRead(std::stop_token token) {
    const std::stop_callback wake(token, [this] {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || completed_ || token.stop_requested(); });
    if (!items_.empty()) {
      return true;
    }
    if (completed_) {
      return false;
    }
    throw OperationCanceledException("The operation was canceled.");
  }

  // The next item without waiting, or nothing when none is queued.
  [[nodiscard]] std::optional<T> TryTake() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // WaitToRead, then the item; nothing when the queue is completed and empty.
  [[nodiscard]] std::optional<T> Take(std::stop_token token) {
    if (!WaitToRead(token)) {
      return std::nullopt;
    }
    return TryTake();
  }

 private:
  static void ThrowIfStopped(const std::stop_token& token) {
    if (token.stop_requested()) {
      throw OperationCanceledException("The operation was canceled.");
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool completed_ = false;
};

}  // namespace Zentravo::Kovra::Core::Runtime
