#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Zentravo::Kovra::Core::Signing {

// The two cryptographic rules of signing: an RSA PKCS#1 v1.5 signature over an already
// computed SHA-256 hash, checked against the key before it is handed out, and the
// unwrapping of a SHA-256 DigestInfo into its bare hash.
class HashSigner {
 public:
  HashSigner() = delete;

  static constexpr std::size_t Sha256HashLength = 32;
  // DER of the SHA-256 DigestInfo up to the hash: SEQUENCE { AlgorithmIdentifier { sha256, NULL }, OCTET STRING (32) }.
  static constexpr std::array<std::uint8_t, 19> Sha256DigestInfoPrefix = {
      0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

  // Signs the 32 bytes as a SHA-256 digest (OpenSSL wraps them in the DigestInfo; nothing is
  // hashed again) and verifies the signature with the public half of the same key.
  // Returns the signature, as long as the key's modulus.
  //
  // The key is borrowed. An empty hash fails the length check like any other wrong length,
  // with KovraException ERR_INVALID_ARGUMENT. A signature that does not verify raises
  // KovraException ERR_SIGNING_FAILED; a failure of OpenSSL, such as a key that cannot make
  // RSA signatures, raises CryptographicException with OpenSSL's error code.
  [[nodiscard]] static std::vector<std::uint8_t> SignSha256Hash(EVP_PKEY& privateKey,
                                                                std::span<const std::uint8_t> sha256Hash);

  // The hash inside a SHA-256 DigestInfo: the input must be exactly the prefix followed by
  // 32 bytes. Nothing else is inspected; anything else gives none.
  [[nodiscard]] static std::optional<std::array<std::uint8_t, Sha256HashLength>> TryUnwrapSha256DigestInfo(
      std::span<const std::uint8_t> digestInfo) noexcept;
};

}  // namespace Zentravo::Kovra::Core::Signing
