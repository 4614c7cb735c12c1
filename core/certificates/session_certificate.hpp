#pragma once

#include <memory>
#include <string>

#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_origin.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// A certificate registered under an identifier, and where it came from.
//
// The record holds the certificate through a shared pointer so that it can never dangle:
// the session that registered it owns it and disposes it when the session ends, after
// which a record kept beyond that sees a disposed certificate (ObjectDisposedException on
// use) rather than freed memory. The command line builds one for its own certificate.
class SessionCertificate {
 public:
  // Raises ArgumentNullException ("certificate") for a null certificate.
  SessionCertificate(std::string id, std::shared_ptr<const Certificates::Certificate> certificate,
                     CertificateOrigin origin);

  [[nodiscard]] const std::string& Id() const noexcept { return id_; }
  [[nodiscard]] const Certificates::Certificate& Certificate() const noexcept { return *certificate_; }
  [[nodiscard]] CertificateOrigin Origin() const noexcept { return origin_; }

  // Ids compared ordinally, certificates by their own equality (issuer name and serial).
  [[nodiscard]] bool operator==(const SessionCertificate& other) const;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string id_;
  std::shared_ptr<const Certificates::Certificate> certificate_;
  CertificateOrigin origin_;
};

}  // namespace Zentravo::Kovra::Core::Certificates
