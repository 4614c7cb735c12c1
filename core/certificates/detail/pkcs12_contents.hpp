#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/certificates/certificate.hpp"
#include "core/certificates/pkcs12_limits.hpp"
#include "core/runtime/errors.hpp"
#include "pkcs12_info.hpp"
#include "pkcs12_password.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// A PKCS#12 file asks for more work than the loader limits allow. The message names the limit.
class Pkcs12LimitException : public Runtime::CryptographicException {
 public:
  explicit Pkcs12LimitException(std::string message) : CryptographicException(std::move(message), -1) {}
};

// One certificate of a PKCS#12 file with the private key whose public key it carries, if any.
struct Pkcs12Entry {
  X509Ptr Certificate;
  EvpPkeyPtr PrivateKey;
};

// Walks the safe contents of a PKCS#12 file: data and encrypted-data content infos, and in
// them key bags, shrouded key bags and X.509 certificate bags (other kinds are skipped).
class Pkcs12Contents {
 public:
  Pkcs12Contents() = delete;

  // The file's certificates in certificate-bag order, each with its key. Every limit is
  // checked against the parameters the file declares before the key derivations it bounds
  // run: Pkcs12LimitException names the limit; any other failure is a CryptographicException.
  [[nodiscard]] static std::vector<Pkcs12Entry> Read(const Pkcs12Info& info,
                                                     const Pkcs12Detail::Pkcs12Password& password,
                                                     const Pkcs12Limits& limits);
};

}  // namespace Zentravo::Kovra::Core::Certificates
