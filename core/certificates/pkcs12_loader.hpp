#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/certificates/pkcs12_limits.hpp"
#include "core/certificates/pkcs12_load_result.hpp"

namespace Zentravo::Kovra::Core::Certificates {

// Turns the bytes of a PKCS#12 file and a password into the file's certificates that carry
// a private key (keys in memory only), or into the verdict that the password is wrong.
// Holds no state; loads may run on any thread.
//
// Passwords are UTF-8 text. No password (nullopt) and the empty password ("") are different
// PKCS#12 passwords.
class Pkcs12Loader {
 public:
  Pkcs12Loader() = delete;

  static constexpr std::size_t MaxFileBytes = 1'048'576;

  // True when the file has a password-based MAC that verifies with no password or with the
  // empty password. Raises KovraException "The file is not a PKCS#12 certificate file." when
  // it is not one, and CryptographicException for a MAC it cannot check.
  [[nodiscard]] static bool OpensWithoutPassword(std::span<const std::uint8_t> data);

  // Raises KovraException for a file that is too large, not PKCS#12, beyond the limits
  // (nullopt: Pkcs12Limits::Default()), unsupported or without any keyed certificate, and
  // CryptographicException for a MAC it cannot check. A password that does not open the
  // file gives a WrongPassword result.
  [[nodiscard]] static Pkcs12LoadResult Load(std::span<const std::uint8_t> data,
                                             const std::optional<std::string_view>& password,
                                             const std::optional<Pkcs12Limits>& limits = std::nullopt);

  // Every certificate of a file that Load has opened with this password, keyless ones
  // included, in the order of the file's certificate bags, each with the private key the
  // file pairs with it. The MAC is not checked again. Raises KovraException for a file that
  // is too large or not PKCS#12, and CryptographicException for contents beyond the limits
  // (nullopt: Pkcs12Limits::Default()) or that do not decrypt.
  [[nodiscard]] static Pkcs12LoadResult::CertificateList ReadCertificates(
      std::span<const std::uint8_t> data, const std::optional<std::string_view>& password,
      const std::optional<Pkcs12Limits>& limits = std::nullopt);
};

}  // namespace Zentravo::Kovra::Core::Certificates
