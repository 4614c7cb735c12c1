#pragma once

#include <cstdint>
#include <string>

namespace Zentravo::Kovra::Core::Certificates {

// Where a certificate registered in a session came from.
enum class CertificateOrigin : std::int32_t {
  Store = 0,  // the user's system certificate store
  File = 1,   // a PKCS#12 file
};

// "Store" or "File"; a value outside the enumeration is written as its number.
[[nodiscard]] inline std::string ToString(CertificateOrigin origin) {
  switch (origin) {
    case CertificateOrigin::Store:
      return "Store";
    case CertificateOrigin::File:
      return "File";
  }
  return std::to_string(static_cast<std::int32_t>(origin));
}

}  // namespace Zentravo::Kovra::Core::Certificates
