#pragma once

#include <cstdint>
#include <span>

#include "pkcs12_openssl.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// How the contents of a PKCS#12 file are protected against tampering.
enum class Pkcs12IntegrityMode {
  // No integrity protection at all.
  None,
  // A password-based MAC over the authenticated safe.
  Password,
  // The authenticated safe is signed data.
  PublicKey,
};

// The decoded outer structure of a PKCS#12 file: its integrity mode, what the MAC check
// needs and the content infos of the authenticated safe, none of them decrypted yet.
class Pkcs12Info {
 public:
  // Decodes a whole file (BER allowed). Raises KovraException "The file is not a PKCS#12
  // certificate file." when it is not one, or when bytes follow the structure.
  static Pkcs12Info Decode(std::span<const std::uint8_t> data);

  [[nodiscard]] Pkcs12IntegrityMode Mode() const noexcept { return mode_; }
  // The decoded file, as OpenSSL's MAC computation takes it.
  [[nodiscard]] PKCS12* Pfx() const noexcept { return pfx_.get(); }
  // The content infos of the authenticated safe, in file order.
  [[nodiscard]] STACK_OF(PKCS7) * Contents() const noexcept { return contents_.get(); }

 private:
  Pkcs12Info(Pkcs12IntegrityMode mode, Pkcs12Detail::Pkcs12Ptr pfx, Pkcs12Detail::Pkcs7StackPtr contents);

  Pkcs12IntegrityMode mode_;
  Pkcs12Detail::Pkcs12Ptr pfx_;
  Pkcs12Detail::Pkcs7StackPtr contents_;
};

}  // namespace Zentravo::Kovra::Core::Certificates
