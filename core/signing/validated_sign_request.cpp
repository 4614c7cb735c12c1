/*
 * Renders the certificate id, the hashes and the document names, in that order, as one text
 * through RecordText.
 */
#include "core/signing/validated_sign_request.hpp"

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Signing {

std::string ValidatedSignRequest::ToString() const {
  return Runtime::RecordText("ValidatedSignRequest")
      .Add("CertificateId", certificateId_)
      .Add("Hashes", hashes_)
      .Add("Documents", documents_)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Signing
