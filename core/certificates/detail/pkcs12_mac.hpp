#pragma once

#include <cstdint>

#include "pkcs12_info.hpp"
#include "pkcs12_password.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// The password-based MAC of a PKCS#12 file.
class Pkcs12Mac {
 public:
  Pkcs12Mac() = delete;

  // The MAC's iteration count as the file declares it (1 when it leaves the count out).
  // The file must have a MAC.
  [[nodiscard]] static std::int64_t Iterations(const Pkcs12Info& info) noexcept;

  // Whether the MAC verifies with exactly this password. A MAC with a digest other than
  // MD5, SHA-1, SHA-256, SHA-384 or SHA-512, a MAC value of the wrong length or an
  // iteration count below 1 raises CryptographicException.
  [[nodiscard]] static bool Verifies(const Pkcs12Info& info, const Pkcs12Detail::Pkcs12Password& password);
};

}  // namespace Zentravo::Kovra::Core::Certificates
