#pragma once

#include <string>
#include <utility>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Raised by a prompt implementation that cannot show any dialog; the message is for the user.
class PromptUnavailableException : public Runtime::Exception {
 public:
  explicit PromptUnavailableException(std::string message) : Runtime::Exception(std::move(message)) {}
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "PromptUnavailableException"; }
};

}  // namespace Zentravo::Kovra::Core::Prompts
