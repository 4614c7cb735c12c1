#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

// A failure of the exchange with the signing server that the server itself reported
// (as opposed to the network failing underneath it).
class SignApiException : public Core::Runtime::Exception {
 public:
  explicit SignApiException(std::string message, std::exception_ptr inner = nullptr)
      : Exception(std::move(message), std::move(inner)) {}

  [[nodiscard]] std::string_view TypeName() const noexcept override { return "SignApiException"; }
};

}  // namespace Zentravo::Kovra::Cli
