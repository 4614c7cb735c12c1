#pragma once

// One small task type for the few places that race an operation against a stop token or a
// time-out, or abandon it while it keeps running.
//
//   TaskCompletionSource<T> source;          // producer side, completed once:
//   Task<T> task = source.GetTask();         //   TrySetResult / TrySetException / TrySetCanceled
//   Task<T>::Run([captured...] { ... });     // runs a function on a thread of the shared pool
//
//   task.Wait(token)     true once completed; false when the token was stopped first
//   task.Get()           blocks until completed, then returns the value or rethrows
//   task.OnCompleted(f)  f(task) at once on this thread when already completed, otherwise on
//                        the thread that completes it; never under the task's lock
//
// A Task is a cheap handle to shared state; the state lives as long as any handle, producer or
// running function refers to it, so a task can be dropped while it still runs: its result or
// failure is then simply released with the state. A function given to Run must therefore own
// what it uses (values, std::shared_ptr), never refer to the stack of whoever started it.
// Cancellation is the failure OperationCanceledException; any failure that is one (also when
// thrown by a Run function) makes the task Canceled rather than Faulted.
//
// Typical uses: a dialog run with Run and raced with Wait against a time-out and a stop
// token, abandoned when either wins, its late failure released with the state; a child
// process whose TaskCompletionSource is completed by the thread that reaps it, while a
// std::stop_callback kills the child.
//
// Continuations must not throw: one that does ends the program (std::terminate), because the
// thread it runs on has nobody to hand the failure to.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/errors.hpp"
#include "core/runtime/thread_pool.hpp"

namespace Zentravo::Kovra::Core::Runtime {

enum class TaskStatus { Pending, Succeeded, Faulted, Canceled };

template <typename T>
class TaskCompletionSource;

namespace Detail {

template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// True when the stored failure is a cancellation.
[[nodiscard]] bool IsCancellation(const std::exception_ptr& error) noexcept;

[[nodiscard]] std::exception_ptr CanceledError();

template <typename T>
struct TaskState;

}  // namespace Detail

template <typename T>
class Task {
 public:
  using Value = Detail::TaskValue<T>;
  using Continuation = std::function<void(const Task&)>;

  // Copying shares the state; there is no moved-from task without state.
  Task(const Task&) = default;
  Task& operator=(const Task&) = default;
  ~Task() = default;

  [[nodiscard]] TaskStatus Status() const;
  [[nodiscard]] bool IsCompleted() const { return Status() != TaskStatus::Pending; }
  [[nodiscard]] bool IsCompletedSuccessfully() const { return Status() == TaskStatus::Succeeded; }
  [[nodiscard]] bool IsFaulted() const { return Status() == TaskStatus::Faulted; }
  [[nodiscard]] bool IsCanceled() const { return Status() == TaskStatus::Canceled; }

  // The failure (an OperationCanceledException when canceled); empty while pending or after
  // success. Reading it is what observing a failure means here.
  [[nodiscard]] std::exception_ptr Exception() const;

  // Blocks until the task has completed or the token is stopped. A task that has completed
  // counts as completed even when the token is stopped too.
  [[nodiscard]] bool Wait(std::stop_token token) const;
  void Wait() const;

  // Blocks until completed, then returns the value or rethrows the failure. A result that
  // cannot be copied (a secure buffer) is moved out: it can be taken once, and a second Get
  // throws InvalidOperationException.
  T Get() const;

  void OnCompleted(Continuation continuation) const;

  template <typename Function>
  static Task Run(Function function);

  static Task FromResult(Value value) requires(!std::is_void_v<T>);
  static Task FromResult() requires std::is_void_v<T>;
  static Task FromException(std::exception_ptr error);

 private:
  friend class TaskCompletionSource<T>;
  using State = Detail::TaskState<T>;

  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  static void RunContinuation(const Continuation& continuation, const Task& task) noexcept { continuation(task); }

  std::shared_ptr<State> state_;
};

// The producing side of a Task. Copies share the task; the first completion wins and the
// later ones return false.
template <typename T>
class TaskCompletionSource {
 public:
  using Value = Detail::TaskValue<T>;

  TaskCompletionSource() : state_(std::make_shared<Detail::TaskState<T>>()) {}

  [[nodiscard]] Task<T> GetTask() const { return Task<T>(state_); }

  bool TrySetResult(Value value) requires(!std::is_void_v<T>) {
    return Complete([&value](Detail::TaskState<T>& state) {
      state.value.emplace(std::move(value));
      state.status = TaskStatus::Succeeded;
    });
  }

  bool TrySetResult() requires std::is_void_v<T> {
    return Complete([](Detail::TaskState<T>& state) {
      state.value.emplace();
      state.status = TaskStatus::Succeeded;
    });
  }

  // An OperationCanceledException makes the task Canceled, anything else Faulted.
  bool TrySetException(std::exception_ptr error) {
    if (!error) {
      throw ArgumentNullException("error");
    }
    const TaskStatus status = Detail::IsCancellation(error) ? TaskStatus::Canceled : TaskStatus::Faulted;
    return Complete([&error, status](Detail::TaskState<T>& state) {
      state.error = std::move(error);
      state.status = status;
    });
  }

  bool TrySetCanceled() { return TrySetException(Detail::CanceledError()); }

 private:
  template <typename Setter>
  bool Complete(Setter&& setter);

  std::shared_ptr<Detail::TaskState<T>> state_;
};

namespace Detail {

template <typename T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable completed;
  TaskStatus status = TaskStatus::Pending;
  std::optional<TaskValue<T>> value;
  std::exception_ptr error;
  bool taken = false;
  std::vector<typename Task<T>::Continuation> continuations;
};

}  // namespace Detail

template <typename T>
template <typename Setter>
bool TaskCompletionSource<T>::Complete(Setter&& setter) {
  // A local owner: a continuation may destroy this source (and whatever holds it).
  const std::shared_ptr<Detail::TaskState<T>> state = state_;
  std::vector<typename Task<T>::Continuation> continuations;
  {
    std::lock_guard lock(state->mutex);
    if (state->status != TaskStatus::Pending) {
      return false;
    }
    std::forward<Setter>(setter)(*state);
    continuations.swap(state->continuations);
    state->completed.notify_all();
  }
  const Task<T> task(state);
  for (const auto& continuation : continuations) {
    Task<T>::RunContinuation(continuation, task);
  }
  return true;
}

template <typename T>
TaskStatus Task<T>::Status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

template <typename T>
std::exception_ptr Task<T>::Exception() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

template <typename T>
bool Task<T>::Wait(std::stop_token token) const {
  if (IsCompleted()) {
    return true;
  }
  if (token.stop_requested()) {
    return false;
  }
  // The wake-up takes the lock, so it cannot slip in between the predicate test and the wait.
  State* const state = state_.get();
  const std::stop_callback wake(token, [state] {
    std::lock_guard lock(state->mutex);
    state->completed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  state->completed.wait(lock, [&] { return state->status != TaskStatus::Pending || token.stop_requested(); });
  return state->status != TaskStatus::Pending;
}

template <typename T>
void Task<T>::Wait() const {
  std::unique_lock lock(state_->mutex);
  state_->completed.wait(lock, [this] { return state_->status != TaskStatus::Pending; });
}

template <typename T>
T Task<T>::Get() const {
  Wait();
  std::unique_lock lock(state_->mutex);
  if (state_->error) {
    std::exception_ptr error = state_->error;
    lock.unlock();
    std::rethrow_exception(error);
  }
  if constexpr (std::is_void_v<T>) {
    return;
  } else if constexpr (std::is_copy_constructible_v<T>) {
    return *state_->value;
  } else {
    if (state_->taken) {
      throw InvalidOperationException("The result of this task has already been taken.");
    }
    state_->taken = true;
    T value = std::move(*state_->value);
    state_->value.reset();
    return value;
  }
}

template <typename T>
void Task<T>::OnCompleted(Continuation continuation) const {
  if (!continuation) {
    throw ArgumentNullException("continuation");
  }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->status == TaskStatus::Pending) {
      state_->continuations.push_back(std::move(continuation));
      return;
    }
  }
  RunContinuation(continuation, *this);
}

template <typename T>
template <typename Function>
Task<T> Task<T>::Run(Function function) {
  TaskCompletionSource<T> source;
  Task task = source.GetTask();
  auto body = [source, function = std::move(function)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        function();
        source.TrySetResult();
      } else {
        source.TrySetResult(function());
      }
    } catch (...) {
      source.TrySetException(std::current_exception());
    }
  };
  try {
    ThreadPool::Shared().Post(std::move(body));
  } catch (...) {
    source.TrySetException(std::current_exception());
  }
  return task;
}

template <typename T>
Task<T> Task<T>::FromResult(Value value) requires(!std::is_void_v<T>) {
  TaskCompletionSource<T> source;
  source.TrySetResult(std::move(value));
  return source.GetTask();
}

template <typename T>
Task<T> Task<T>::FromResult() requires std::is_void_v<T> {
  TaskCompletionSource<T> source;
  source.TrySetResult();
  return source.GetTask();
}

template <typename T>
Task<T> Task<T>::FromException(std::exception_ptr error) {
  TaskCompletionSource<T> source;
  source.TrySetException(std::move(error));
  return source.GetTask();
}

}  // namespace Zentravo::Kovra::Core::Runtime
