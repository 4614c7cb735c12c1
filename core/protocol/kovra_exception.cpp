/*
 * Constructs protocol errors by passing the message and inner exception to the runtime base class
 * and copying the code into a string the exception owns.
 */
#include "core/protocol/kovra_exception.hpp"

#include <utility>

namespace Zentravo::Kovra::Core::Protocol {

KovraException::KovraException(std::string_view code, std::string message, std::exception_ptr inner)
    : Runtime::Exception(std::move(message), std::move(inner)), code_(code) {}

KovraException KovraException::InvalidArgument(std::string message) {
  return KovraException(ErrorCodes::InvalidArgument, std::move(message));
}

}  // namespace Zentravo::Kovra::Core::Protocol
