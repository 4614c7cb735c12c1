/*
 * Builds the value that describes one password dialog and turns it into text. The constructor
 * takes its strings by value and moves them into place, and checks nothing, so the attempt numbers
 * are kept exactly as the caller gave them.
 */
#include "core/prompts/password_request.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Prompts {

PasswordRequest::PasswordRequest(std::string fileName, std::int32_t attempt, std::int32_t maxAttempts,
                                 bool previousAttemptWrong, std::optional<std::string> language)
    : fileName_(std::move(fileName)),
      attempt_(attempt),
      maxAttempts_(maxAttempts),
      previousAttemptWrong_(previousAttemptWrong),
      language_(std::move(language)) {}

// Each field is listed by hand, so a new one has to be added here too. No password is among them,
// because the request never holds one.
std::string PasswordRequest::ToString() const {
  return Runtime::RecordText("PasswordRequest")
      .Add("FileName", fileName_)
      .Add("Attempt", attempt_)
      .Add("MaxAttempts", maxAttempts_)
      .Add("PreviousAttemptWrong", previousAttemptWrong_)
      .Add("Language", language_)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Prompts
