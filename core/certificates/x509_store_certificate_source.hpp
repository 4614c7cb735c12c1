#pragma once

#include <memory>
#include <vector>

#include "core/certificates/certificate_source.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// The user's system certificate store. This platform has none that holds signing keys, so
// it yields no certificates and opens nothing; every certificate in use comes from a
// PKCS#12 file.
class X509StoreCertificateSource final : public ICertificateSource {
 public:
  X509StoreCertificateSource() = default;

  [[nodiscard]] std::vector<std::unique_ptr<Certificate>> GetCertificates() const override;
};

}  // namespace Zentravo::Kovra::Core::Certificates
