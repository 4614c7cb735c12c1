#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/linked_stop_source.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Core::Host {

// The one wrapper through which the core waits for a dialog.
class Interaction {
 public:
  Interaction() = delete;

  // Starts the dialog with a token linked to `cancellation`, waits for its answer at most
  // `timeout` (whole milliseconds; -1 ms waits without limit) on a timer of `timeProvider`,
  // and returns the answer. Throws:
  //  - ArgumentNullException "prompt" / "timeProvider", before the dialog is started;
  //  - KovraException ERR_NATIVE_UNAVAILABLE for a PromptUnavailableException of the dialog,
  //    thrown when it is started or later, with that exception as inner cause;
  //  - KovraException ERR_USER_TIMEOUT when the time runs out or the dialog reports a time-out;
  //  - OperationCanceledException when `cancellation` is stopped first;
  //  - ArgumentOutOfRangeException for a time-out below -1 ms or above 4,294,967,294 ms;
  //  - whatever else the dialog fails with, unchanged.
  // A dialog still open when the wait ends is cancelled, and this returns only after the
  // callbacks on its token (those that end the dialog) have run. Its late result is dropped,
  // and its late failure is observed and dropped (ObserveFault).
  template <typename T>
  static T RunAsync(std::function<Runtime::Task<T>(std::stop_token)> prompt, Runtime::TimeSpan timeout,
                    std::shared_ptr<Runtime::ITimeProvider> timeProvider, std::stop_token cancellation);

  // Marks a late failure of an abandoned dialog as seen: it is read when it comes and dropped,
  // neither logged nor reported. C++ reports no unobserved failure, so this only says, where
  // a dialog is abandoned, that its failure is meant to go nowhere.
  template <typename T>
  static void ObserveFault(const Runtime::Task<T>& operation);

 private:
  enum class WaitEnd { Completed, TimedOut, Canceled };

  // The time-out in whole milliseconds, -1 for none; refuses what a timer cannot take.
  static std::int64_t TimeoutMilliseconds(Runtime::TimeSpan timeout);

  // Turns the dialog's failure into what the caller sees.
  static std::exception_ptr MapFailure(std::exception_ptr failure);
  static std::exception_ptr UserTimeout();
  static std::exception_ptr Canceled();

  template <typename T>
  static WaitEnd WaitForAnswer(const Runtime::Task<T>& dialog, Runtime::TimeSpan timeout,
                               Runtime::ITimeProvider& timeProvider, const std::stop_token& cancellation);
};

template <typename T>
T Interaction::RunAsync(std::function<Runtime::Task<T>(std::stop_token)> prompt, Runtime::TimeSpan timeout,
                        std::shared_ptr<Runtime::ITimeProvider> timeProvider, std::stop_token cancellation) {
  if (!prompt) {
    throw Runtime::ArgumentNullException("prompt");
  }
  if (!timeProvider) {
    throw Runtime::ArgumentNullException("timeProvider");
  }
  Runtime::LinkedStopSource linked(cancellation);

  std::optional<Runtime::Task<T>> started;
  try {
    started.emplace(prompt(linked.Token()));
  } catch (const Prompts::PromptUnavailableException& unavailable) {
    throw Protocol::KovraException(Protocol::ErrorCodes::NativeUnavailable, unavailable.Message(),
                                   std::current_exception());
  }
  const Runtime::Task<T> dialog = *started;

  std::optional<T> answer;
  std::exception_ptr failure;
  try {
    switch (WaitForAnswer(dialog, timeout, *timeProvider, cancellation)) {
      case WaitEnd::Completed:
        answer.emplace(dialog.Get());
        break;
      case WaitEnd::TimedOut:
        failure = UserTimeout();
        break;
      case WaitEnd::Canceled:
        failure = Canceled();
        break;
    }
  } catch (...) {
    failure = MapFailure(std::current_exception());
  }

  if (!dialog.IsCompleted()) {
    linked.CancelAndWait();
    ObserveFault(dialog);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return std::move(*answer);
}

template <typename T>
Interaction::WaitEnd Interaction::WaitForAnswer(const Runtime::Task<T>& dialog, Runtime::TimeSpan timeout,
                                                Runtime::ITimeProvider& timeProvider,
                                                const std::stop_token& cancellation) {
  const std::int64_t milliseconds = TimeoutMilliseconds(timeout);
  if (dialog.IsCompleted()) {
    return WaitEnd::Completed;
  }
  if (cancellation.stop_requested()) {
    return WaitEnd::Canceled;
  }
  if (milliseconds == 0) {
    return WaitEnd::TimedOut;
  }

  // The first of the timer and the caller's token records why the wait ended and stops it;
  // until then the reason stays "completed", the only other way the wait can end.
  std::atomic<WaitEnd> reason{WaitEnd::Completed};
  std::stop_source waitEnded;
  const auto end = [&reason, &waitEnded](WaitEnd why) {
    WaitEnd expected = WaitEnd::Completed;
    if (reason.compare_exchange_strong(expected, why)) {
      waitEnded.request_stop();
    }
  };
  // Both are released before the locals they use: releasing waits for a running callback.
  Runtime::TimerHandle timer;
  if (milliseconds > 0) {
    timer = timeProvider.CreateTimer(std::chrono::milliseconds(milliseconds), [&end] { end(WaitEnd::TimedOut); });
  }
  const std::stop_callback onCancel(cancellation, [&end] { end(WaitEnd::Canceled); });

  if (dialog.Wait(waitEnded.get_token())) {
    return WaitEnd::Completed;
  }
  return reason.load();
}

template <typename T>
void Interaction::ObserveFault(const Runtime::Task<T>& operation) {
  operation.OnCompleted([](const Runtime::Task<T>& completed) {
    if (completed.IsFaulted()) {
      static_cast<void>(completed.Exception());
    }
  });
}

}  // namespace Zentravo::Kovra::Core::Host
