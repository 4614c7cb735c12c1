#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Zentravo::Kovra::Core::Runtime {

// A stop source whose token is also stopped when a parent token is stopped (never the
// other way round).
//
// std::stop_source::request_stop runs the registered callbacks on the thread that asks
// first; a second asker returns at once while they may still be running elsewhere. Every
// stop of this source goes through the source itself (the parent's callback, Cancel or
// CancelAndWait), so it knows which thread runs the callbacks and when that has finished,
// and CancelAndWait can block until then.
//
// Neither copyable nor movable: the parent's callback refers to this object. Share it with
// std::shared_ptr when it must outlive the scope that made it (a detached reader thread).
class LinkedStopSource {
 public:
  explicit LinkedStopSource(std::stop_token parent = {});
  ~LinkedStopSource() = default;

  LinkedStopSource(const LinkedStopSource&) = delete;
  LinkedStopSource& operator=(const LinkedStopSource&) = delete;
  LinkedStopSource(LinkedStopSource&&) = delete;
  LinkedStopSource& operator=(LinkedStopSource&&) = delete;

  [[nodiscard]] std::stop_token Token() const noexcept { return source_.get_token(); }
  [[nodiscard]] bool IsCancellationRequested() const noexcept { return source_.stop_requested(); }

  // Requests the stop. When it returns the token reports the stop, but callbacks that
  // another thread started may still be running.
  void Cancel() noexcept;

  // Requests the stop, then waits until every callback registered on Token() before the
  // stop has finished running, whichever thread runs them. Called from inside one of those
  // callbacks it cannot wait for itself and returns after the request.
  void CancelAndWait() noexcept;

 private:
  void RequestStop() noexcept;
  [[nodiscard]] bool ClaimStop() noexcept;

  std::stop_source source_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool claimed_ = false;
  bool callbacksDone_ = false;
  std::thread::id stoppingThread_;
  // Last, so that it is destroyed first: its destructor waits for a parent callback that is
  // running on another thread, which still uses the members above.
  std::stop_callback<std::function<void()>> parentCallback_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
