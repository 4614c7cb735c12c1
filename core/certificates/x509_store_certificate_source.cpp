/*
 * Returns an empty list, so a caller looping over it registers nothing.
 */
#include "core/certificates/x509_store_certificate_source.hpp"

namespace Zentravo::Kovra::Core::Certificates {

std::vector<std::unique_ptr<Certificate>> X509StoreCertificateSource::GetCertificates() const { return {}; }

}  // namespace Zentravo::Kovra::Core::Certificates
