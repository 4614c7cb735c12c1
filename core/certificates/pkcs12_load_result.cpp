/*
 * Moves and disposes the certificate list so that one result at a time owns it. Both move
 * operations empty the source through TakeCertificates, so its destructor finds nothing left to
 * dispose.
 */
#include "core/certificates/pkcs12_load_result.hpp"

#include <utility>

namespace Zentravo::Kovra::Core::Certificates {

Pkcs12LoadResult::Pkcs12LoadResult(Pkcs12LoadStatus status, CertificateList certificates)
    : status_(status), certificates_(std::move(certificates)) {}

Pkcs12LoadResult::Pkcs12LoadResult(Pkcs12LoadResult&& other) noexcept
    : status_(other.status_), certificates_(other.TakeCertificates()) {}

Pkcs12LoadResult& Pkcs12LoadResult::operator=(Pkcs12LoadResult&& other) noexcept {
  if (this != &other) {
    // Certificates already held are disposed before they are replaced; without the test above,
    // self-assignment would dispose its own.
    Dispose();
    status_ = other.status_;
    certificates_ = other.TakeCertificates();
  }
  return *this;
}

Pkcs12LoadResult::~Pkcs12LoadResult() { Dispose(); }

Pkcs12LoadResult::CertificateList Pkcs12LoadResult::TakeCertificates() noexcept {
  return std::exchange(certificates_, CertificateList{});
}

void Pkcs12LoadResult::Dispose() noexcept {
  for (const auto& certificate : certificates_) {
    if (certificate) {
      certificate->Dispose();
    }
  }
  certificates_ = CertificateList{};
}

}  // namespace Zentravo::Kovra::Core::Certificates
