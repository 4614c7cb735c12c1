#pragma once

#include <cstdint>
#include <string>

namespace Zentravo::Kovra::Core::Certificates {

// Why a certificate cannot be offered for signing; None when it can.
enum class CertificateRejection : std::int32_t {
  None = 0,
  NoPrivateKey = 1,
  NotRsa = 2,
  NotValidNow = 3,
  KeyUsageWithoutNonRepudiation = 4,
  Unreadable = 5,
};

// The name of the value ("NotValidNow"), which the command line prints; a value outside
// the enumeration is written as its number.
[[nodiscard]] inline std::string ToString(CertificateRejection rejection) {
  switch (rejection) {
    case CertificateRejection::None:
      return "None";
    case CertificateRejection::NoPrivateKey:
      return "NoPrivateKey";
    case CertificateRejection::NotRsa:
      return "NotRsa";
    case CertificateRejection::NotValidNow:
      return "NotValidNow";
    case CertificateRejection::KeyUsageWithoutNonRepudiation:
      return "KeyUsageWithoutNonRepudiation";
    case CertificateRejection::Unreadable:
      return "Unreadable";
  }
  return std::to_string(static_cast<std::int32_t>(rejection));
}

}  // namespace Zentravo::Kovra::Core::Certificates
