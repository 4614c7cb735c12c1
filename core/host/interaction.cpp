/*
 * Checks the time-out and builds the exceptions that RunAsync throws when a dialog gives no
 * answer. WaitForAnswer calls TimeoutMilliseconds inside RunAsync's try block, so a refused
 * time-out surfaces after the dialog was started and passes through MapFailure unchanged.
 */
#include "core/host/interaction.hpp"

#include <chrono>

namespace Zentravo::Kovra::Core::Host {

namespace {
// The longest wait a timer takes: one less than 2^32 ms, since all ones means "no limit".
constexpr std::int64_t kMaxTimeoutMilliseconds = 4'294'967'294;
}  // namespace

std::int64_t Interaction::TimeoutMilliseconds(Runtime::TimeSpan timeout) {
  // The cast truncates toward zero: 0.5 ms becomes 0, which does not wait at all, and -1.5 ms
  // becomes -1, which waits without limit.
  const std::int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  if (milliseconds < -1 || milliseconds > kMaxTimeoutMilliseconds) {
    throw Runtime::ArgumentOutOfRangeException("The time-out must be -1 ms (no limit) or between 0 and 4294967294 ms.",
                                               "timeout");
  }
  return milliseconds;
}

std::exception_ptr Interaction::MapFailure(std::exception_ptr failure) {
  // Rethrowing reveals the type behind the pointer, which must not be null; every branch catches
  // it again and returns.
  try {
    std::rethrow_exception(failure);
  } catch (const Runtime::TimeoutException&) {
    return UserTimeout();
  } catch (const Prompts::PromptUnavailableException& unavailable) {
    return std::make_exception_ptr(
        Protocol::KovraException(Protocol::ErrorCodes::NativeUnavailable, unavailable.Message(), failure));
  } catch (...) {
    return failure;
  }
}

std::exception_ptr Interaction::UserTimeout() {
  return std::make_exception_ptr(Protocol::KovraException(Protocol::ErrorCodes::UserTimeout,
                                                          "No answer in the native window within the time limit."));
}

std::exception_ptr Interaction::Canceled() {
  return std::make_exception_ptr(Runtime::OperationCanceledException("The operation was canceled."));
}

}  // namespace Zentravo::Kovra::Core::Host
