/*
 * Builds the value a signature confirmation is drawn from, and its text form.
 * PromptTexts::ConfirmationBody reads the documents, subject and issuer from it.
 */
#include "core/prompts/sign_confirmation_request.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Only moves the arguments into place. Names are not cleaned here, so the caller must pass them
// already fit for display.
SignConfirmationRequest::SignConfirmationRequest(std::string origin, std::string certificateSubject,
                                                 std::string certificateIssuer, std::vector<std::string> documents,
                                                 std::optional<std::string> language)
    : origin_(std::move(origin)),
      certificateSubject_(std::move(certificateSubject)),
      certificateIssuer_(std::move(certificateIssuer)),
      documents_(std::move(documents)),
      language_(std::move(language)) {}

// Takes in every field, the whole document list included, so its length grows with the request.
std::string SignConfirmationRequest::ToString() const {
  return Runtime::RecordText("SignConfirmationRequest")
      .Add("Origin", origin_)
      .Add("CertificateSubject", certificateSubject_)
      .Add("CertificateIssuer", certificateIssuer_)
      .Add("Documents", documents_)
      .Add("Language", language_)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Prompts
