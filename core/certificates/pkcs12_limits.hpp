#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Zentravo::Kovra::Core::Certificates {

// How much work a PKCS#12 file may ask of the loader. Every limit is a whole number or
// unlimited (nullopt). The members start at the defaults.
struct Pkcs12Limits {
  using Limit = std::optional<std::int64_t>;

  // The iteration count of the file's MAC.
  Limit MacIterationLimit = 300'000;
  // The iteration count of any one password-based key derivation of the file.
  Limit IndividualKdfIterationLimit = 300'000;
  // The sum of the iteration counts of all the key derivations of the file.
  Limit TotalKdfIterationLimit = 1'000'000;
  // The number of private keys in the file.
  Limit MaxKeys = 200;
  // The number of certificates in the file.
  Limit MaxCertificates = 200;

  [[nodiscard]] static Pkcs12Limits Default() { return {}; }

  [[nodiscard]] bool operator==(const Pkcs12Limits&) const = default;
  [[nodiscard]] std::string ToString() const;
};

}  // namespace Zentravo::Kovra::Core::Certificates
