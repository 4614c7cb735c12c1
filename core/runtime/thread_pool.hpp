#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Zentravo::Kovra::Core::Runtime {

// The threads on which work runs beside its caller: the browser host's reading and request
// handling, dialogs, timers. A job goes to a thread that is waiting for work, or to a new
// thread when none is waiting, so a job never waits for another one to finish, whatever
// that one blocks on. A thread that has finished its job waits for the next, so a process
// that keeps doing the same things starts its threads once: a thread start costs more than a
// whole "status" request.
//
// Threads are never joined: a job may block for good (a read of standard input) and the
// process may end under it. A job must therefore own what it uses (values, std::shared_ptr),
// and it must not throw: one that does ends the program (std::terminate), because nobody is
// there to take the failure.
class ThreadPool {
 public:
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool. It is never destroyed, so its threads may outlive main.
  [[nodiscard]] static ThreadPool& Shared() noexcept;

  // Runs `function()` on a pool thread and returns at once. Throws std::system_error when a
  // thread is needed and none can be started; the function is then dropped without running.
  template <typename Function>
  void Post(Function function) {
    Enqueue(std::make_unique<JobOf<std::decay_t<Function>>>(std::move(function)));
  }

  // How many threads this pool has started so far; for tests and benchmarks.
  [[nodiscard]] std::size_t ThreadsStarted() const;

 private:
  // Its threads refer to it until the process ends, so there is only the one that is never
  // destroyed.
  ThreadPool() = default;
  ~ThreadPool() = default;

  // Threads beyond this many that run out of work end instead of waiting.
  static constexpr std::size_t MaxWaitingThreads = 8;

  class Job {
   public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;
    virtual void Run() noexcept = 0;
  };

  template <typename Function>
  class JobOf final : public Job {
   public:
    explicit JobOf(Function function) : function_(std::move(function)) {}
    void Run() noexcept override { function_(); }

   private:
    Function function_;
  };

  void Enqueue(std::unique_ptr<Job> job);
  void Work() noexcept;

  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::size_t waiting_ = 0;
  std::size_t started_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Runtime
