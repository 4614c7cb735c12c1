#pragma once

#include <openssl/x509.h>

#include <string_view>
#include <vector>

#include "app/cli/server/trust_roots.hpp"

namespace Zentravo::Kovra::Cli {

// What the default validation of a server certificate found wrong.
enum class ServerCertificateProblems : unsigned {
  None = 0,
  NotAvailable = 1U << 0U,  // the server sent no certificate
  NameMismatch = 1U << 1U,  // the certificate does not name the host that was asked for
  ChainErrors = 1U << 2U,   // anything about the certificate or its chain: issuer, trust, dates, use
};

[[nodiscard]] constexpr ServerCertificateProblems operator|(ServerCertificateProblems left,
                                                            ServerCertificateProblems right) noexcept {
  return static_cast<ServerCertificateProblems>(static_cast<unsigned>(left) | static_cast<unsigned>(right));
}

// The verdict on a server certificate once the default validation has judged it: accepted when
// it found nothing wrong; refused for any problem other than chain errors alone; for chain
// errors alone, accepted exactly when a chain builds from a copy of the certificate to one of
// the extra roots, with only those roots as anchors, the presented certificates as candidate
// intermediates and no revocation checks.
[[nodiscard]] bool ValidateServerCertificate(const X509* certificate, const std::vector<X509*>& presentedChain,
                                             ServerCertificateProblems problems, const TrustRoots& extraRoots);

// The check the client installs in the TLS handshake in place of OpenSSL's own when there are
// extra roots: the default validation of `context` (the system roots), the test that the
// certificate names `host` (a name or an IP address, IPv6 with or without brackets), then
// ValidateServerCertificate. Leaves the verdict's error in the context, as the TLS layer
// reads it; yields 1 to accept, 0 to refuse.
[[nodiscard]] int CheckServerCertificate(X509_STORE_CTX* context, const TrustRoots& extraRoots,
                                         std::string_view host);

}  // namespace Zentravo::Kovra::Cli
