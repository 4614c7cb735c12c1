#include "core/runtime/thread_pool.hpp"

#include <algorithm>
#include <thread>

namespace Zentravo::Kovra::Core::Runtime {

ThreadPool& ThreadPool::Shared() noexcept {
  // Deliberately never destroyed: detached threads wait on it until the process ends.
  static ThreadPool* const pool = new ThreadPool();
  return *pool;
}

std::size_t ThreadPool::ThreadsStarted() const {
  const std::lock_guard lock(mutex_);
  return started_;
}

void ThreadPool::Enqueue(std::unique_ptr<Job> job) {
  const Job* const posted = job.get();
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Every queued job needs a waiting thread of its own: a running job may never end, so
    // counting on it to come back for the next one could leave that one waiting for good.
    if (waiting_ >= jobs_.size()) {
      workAvailable_.notify_one();
      return;
    }
    ++started_;
  }
  try {
    std::thread([this] { Work(); }).detach();
  } catch (...) {
    std::unique_ptr<Job> dropped;
    {
      const std::lock_guard lock(mutex_);
      --started_;
      // Unless a thread that came free in the meantime has taken it, the job never runs.
      const auto queued =
          std::find_if(jobs_.begin(), jobs_.end(), [posted](const auto& each) { return each.get() == posted; });
      if (queued != jobs_.end()) {
        dropped = std::move(*queued);
        jobs_.erase(queued);
      }
    }
    // Released outside the lock: what it captured may post work of its own as it goes.
    if (dropped) {
      dropped.reset();
      throw;
    }
  }
}

void ThreadPool::Work() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (waiting_ >= MaxWaitingThreads) {
        return;
      }
      ++waiting_;
      workAvailable_.wait(lock, [this] { return !jobs_.empty(); });
      --waiting_;
    }
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job->Run();
    // What the job captured goes now, not when the thread is next given work.
    job.reset();
    lock.lock();
  }
}

}  // namespace Zentravo::Kovra::Core::Runtime
