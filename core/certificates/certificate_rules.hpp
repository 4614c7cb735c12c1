#pragma once

#include <chrono>
#include <string>

#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_rejection.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// Whether a certificate can be offered for signing, and the names it is shown under.
// Keeps no state; a certificate may be examined from any thread while its owner keeps it
// alive and undisposed.
class CertificateRules {
 public:
  CertificateRules() = delete;

  // The holder's name for display, made safe to show. Raises ObjectDisposedException for a
  // disposed certificate.
  [[nodiscard]] static std::string SubjectDisplayName(const Certificate& certificate);

  // The issuer's name for display, made safe to show; the same.
  [[nodiscard]] static std::string IssuerDisplayName(const Certificate& certificate);

  // The first rule the certificate fails at `now`, or None. A time point is an instant, so
  // a time given with an offset from UTC is compared as its UTC equivalent; the full
  // precision of the clock is used. Raises nothing: any failure while the certificate is
  // examined, including a disposed certificate, gives Unreadable.
  [[nodiscard]] static CertificateRejection Evaluate(const Certificate& certificate,
                                                     std::chrono::system_clock::time_point now) noexcept;
};

}  // namespace Zentravo::Kovra::Core::Certificates
