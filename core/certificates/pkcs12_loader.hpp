#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/certificates/pkcs12_limits.hpp"
#include "core/certificates/pkcs12_load_result.hpp"
#include "detail/pkcs12_info.hpp"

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

  // The decoded outer structure of the file; raises KovraException "The file is not a
  // PKCS#12 certificate file." when it is not one.
  [[nodiscard]] static Pkcs12Info DecodeInfo(std::span<const std::uint8_t> data);

  // True when the file has a password-based MAC that verifies with no password or with the
  // empty password. Fails like DecodeInfo, and with CryptographicException for a MAC it
  // cannot check.
  [[nodiscard]] static bool OpensWithoutPassword(std::span<const std::uint8_t> data);

  // Raises KovraException for a file that is too large, not PKCS#12, beyond the limits
  // (nullopt: Pkcs12Limits::Default()), unsupported or without any keyed certificate, and
  // CryptographicException for a MAC it cannot check. A password that does not open the
  // file gives a WrongPassword result.
  [[nodiscard]] static Pkcs12LoadResult Load(std::span<const std::uint8_t> data,
                                             const std::optional<std::string_view>& password,
                                             const std::optional<Pkcs12Limits>& limits = std::nullopt);
  // The same; a null data pointer raises ArgumentNullException("data").
  [[nodiscard]] static Pkcs12LoadResult Load(const std::vector<std::uint8_t>* data,
                                             const std::optional<std::string_view>& password,
                                             const std::optional<Pkcs12Limits>& limits = std::nullopt);
};

}  // namespace Zentravo::Kovra::Core::Certificates
