#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_origin.hpp"
#include "core/certificates/session_certificate.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// The certificates offered for signing during one browser connection, each under a short
// random identifier so that the browser never holds a key or a handle to one. The session
// owns what it registered and disposes it when it ends. Safe to use from any thread.
class CertificateSession final {
 public:
  static constexpr std::size_t MaxCertificates = 256;

  CertificateSession() = default;
  CertificateSession(const CertificateSession&) = delete;
  CertificateSession& operator=(const CertificateSession&) = delete;
  ~CertificateSession();

  // Registers the certificate under a new identifier and yields it, taking the certificate
  // out of `certificate`. The same certificate (by SHA-256 of its encoding) from the same
  // origin keeps its first identifier: the new object is then disposed and `certificate`
  // emptied. Failures leave `certificate` as it was, with the caller:
  // ArgumentNullException ("certificate") when it is empty, ObjectDisposedException after
  // Dispose, and KovraException ERR_INVALID_ARGUMENT once MaxCertificates are registered.
  std::string Add(std::unique_ptr<Certificates::Certificate>& certificate, CertificateOrigin origin);

  // The certificate registered under the identifier (compared case-sensitively); nothing
  // for none, an unknown identifier, or after Dispose.
  [[nodiscard]] std::optional<SessionCertificate> TryGet(const std::optional<std::string>& id) const;

  // Ends the session and disposes every registered certificate; later calls do nothing.
  void Dispose() noexcept;

  // 22 characters of unpadded base64url over 16 random bytes.
  [[nodiscard]] static std::string NewId();

 private:
  struct Entry {
    std::shared_ptr<Certificates::Certificate> Owned;
    SessionCertificate Record;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> certificatesById_;
  std::map<std::pair<CertificateOrigin, std::string>, std::string> idsByKey_;
  bool disposed_ = false;
};

}  // namespace Zentravo::Kovra::Core::Certificates
