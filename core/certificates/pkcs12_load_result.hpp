#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/certificates/certificate.hpp"

namespace Zentravo::Kovra::Core::Certificates {

enum class Pkcs12LoadStatus : std::int32_t {
  // The certificates were loaded.
  Loaded = 0,
  // The password does not open the file.
  WrongPassword = 1,
};

// The outcome of loading a PKCS#12 file: the certificates that carry a private key, last
// certificate bag of the file first, or the verdict that the password is wrong. The result
// owns the certificates until a caller takes them; disposing it (or destroying it) disposes
// every certificate still inside.
class Pkcs12LoadResult {
 public:
  using CertificateList = std::vector<std::unique_ptr<Certificate>>;

  Pkcs12LoadResult(Pkcs12LoadStatus status, CertificateList certificates);

  Pkcs12LoadResult(Pkcs12LoadResult&& other) noexcept;
  Pkcs12LoadResult& operator=(Pkcs12LoadResult&& other) noexcept;
  Pkcs12LoadResult(const Pkcs12LoadResult&) = delete;
  Pkcs12LoadResult& operator=(const Pkcs12LoadResult&) = delete;
  ~Pkcs12LoadResult();

  [[nodiscard]] Pkcs12LoadStatus Status() const noexcept { return status_; }
  [[nodiscard]] const CertificateList& Certificates() const noexcept { return certificates_; }

  // Puts an empty list in place of the certificates and hands the old list to the caller,
  // who owns it from then on.
  [[nodiscard]] CertificateList TakeCertificates() noexcept;

  // Disposes every certificate still held and empties the list; a second call does nothing.
  void Dispose() noexcept;

 private:
  Pkcs12LoadStatus status_;
  CertificateList certificates_;
};

}  // namespace Zentravo::Kovra::Core::Certificates
