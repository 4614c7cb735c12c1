#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

// A wrong command line. The dispatcher reports it with a hint to the help text and exit code 2.
class CliUsageException : public Core::Runtime::Exception {
 public:
  explicit CliUsageException(std::string message) : Exception(std::move(message)) {}
  CliUsageException(std::string message, std::exception_ptr inner) : Exception(std::move(message), std::move(inner)) {}

  [[nodiscard]] std::string_view TypeName() const noexcept override { return "CliUsageException"; }
};

}  // namespace Zentravo::Kovra::Cli
