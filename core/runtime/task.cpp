/*
 * Tells cancellations from other stored failures and builds the standard cancellation failure.
 */
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Core::Runtime::Detail {

bool IsCancellation(const std::exception_ptr& error) noexcept {
  try {
    // Rethrowing is how the type inside is examined, so the pointer must not be null; derived
    // exception types match too.
    std::rethrow_exception(error);
  } catch (const OperationCanceledException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::exception_ptr CanceledError() {
  return std::make_exception_ptr(OperationCanceledException("The operation was canceled."));
}

}  // namespace Zentravo::Kovra::Core::Runtime::Detail
