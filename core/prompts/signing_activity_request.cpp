/*
 * Moves the three values into a request and renders them as labelled text through the shared
 * record formatter.
 */
#include "core/prompts/signing_activity_request.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Both strings arrive by value and are moved on, so a caller that passes temporaries pays for no
// copy.
SigningActivityRequest::SigningActivityRequest(std::string origin, std::int32_t documentCount,
                                               std::optional<std::string> language)
    : origin_(std::move(origin)), documentCount_(documentCount), language_(std::move(language)) {}

std::string SigningActivityRequest::ToString() const {
  return Runtime::RecordText("SigningActivityRequest")
      .Add("Origin", origin_)
      .Add("DocumentCount", documentCount_)
      .Add("Language", language_)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Prompts
