#pragma once

#include <memory>
#include <vector>

#include "core/certificates/certificate.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// A place certificates are obtained from. The caller owns every certificate it receives:
// it registers it in a certificate session or lets it go.
class ICertificateSource {
 public:
  virtual ~ICertificateSource() = default;

  [[nodiscard]] virtual std::vector<std::unique_ptr<Certificate>> GetCertificates() const = 0;

 protected:
  ICertificateSource() = default;
  ICertificateSource(const ICertificateSource&) = default;
  ICertificateSource& operator=(const ICertificateSource&) = default;
};

}  // namespace Zentravo::Kovra::Core::Certificates
