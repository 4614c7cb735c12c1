#include "core/runtime/linked_stop_source.hpp"

#include <utility>

namespace Zentravo::Kovra::Core::Runtime {

LinkedStopSource::LinkedStopSource(std::stop_token parent)
    : parentCallback_(std::move(parent), std::function<void()>([this] { RequestStop(); })) {}

void LinkedStopSource::Cancel() noexcept { RequestStop(); }

void LinkedStopSource::CancelAndWait() noexcept {
  RequestStop();
  std::unique_lock lock(mutex_);
  if (!callbacksDone_ && stoppingThread_ == std::this_thread::get_id()) {
    return;
  }
  stopped_.wait(lock, [this] { return callbacksDone_; });
}

bool LinkedStopSource::ClaimStop() noexcept {
  std::lock_guard lock(mutex_);
  if (claimed_) {
    return false;
  }
  claimed_ = true;
  stoppingThread_ = std::this_thread::get_id();
  return true;
}

void LinkedStopSource::RequestStop() noexcept {
  if (!ClaimStop()) {
    // The claiming thread sets the stop flag right after its claim, before it runs any
    // callback, so this wait is only the few instructions in between.
    while (!source_.stop_requested()) {
      std::this_thread::yield();
    }
    return;
  }
  source_.request_stop();
  std::lock_guard lock(mutex_);
  callbacksDone_ = true;
  stopped_.notify_all();
}

}  // namespace Zentravo::Kovra::Core::Runtime
