/*
 * Builds, compares and prints the record of a registered certificate. The constructor refuses a
 * null certificate, and equality and ToString rely on that when they dereference the pointer
 * unchecked; a moved-from record no longer meets this condition.
 */
#include "core/certificates/session_certificate.hpp"

#include <utility>

#include "core/runtime/errors.hpp"
#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Certificates {

SessionCertificate::SessionCertificate(std::string id, std::shared_ptr<const Certificates::Certificate> certificate,
                                       CertificateOrigin origin)
    : id_(std::move(id)), certificate_(std::move(certificate)), origin_(origin) {
  // Tests the member, since the parameter was moved from and is already null.
  if (!certificate_) {
    throw Runtime::ArgumentNullException("certificate");
  }
}

bool SessionCertificate::operator==(const SessionCertificate& other) const {
  // Compares the certificates themselves, so records holding separate objects can be equal.
  return id_ == other.id_ && *certificate_ == *other.certificate_ && origin_ == other.origin_;
}

std::string SessionCertificate::ToString() const {
  return Runtime::RecordText("SessionCertificate")
      .Add("Id", id_)
      .Add("Certificate", certificate_->ToString())
      .Add("Origin", Certificates::ToString(origin_))
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Certificates
