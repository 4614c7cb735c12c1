#pragma once

#include <string>
#include <string_view>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Protocol {

// The error codes a failure that reaches the browser carries.
namespace ErrorCodes {
inline constexpr std::string_view InvalidArgument = "ERR_INVALID_ARGUMENT";
inline constexpr std::string_view OriginRefused = "ERR_ORIGIN_REFUSED";
inline constexpr std::string_view NoPrivateKey = "ERR_NO_PRIVATE_KEY";
inline constexpr std::string_view SigningFailed = "ERR_SIGNING_FAILED";
inline constexpr std::string_view UserCancelled = "ERR_USER_CANCELLED";
inline constexpr std::string_view WrongPassword = "ERR_WRONG_PASSWORD";
inline constexpr std::string_view UnknownCertificate = "ERR_UNKNOWN_CERTIFICATE";
inline constexpr std::string_view UserTimeout = "ERR_USER_TIMEOUT";
inline constexpr std::string_view NativeUnavailable = "ERR_NATIVE_UNAVAILABLE";
}  // namespace ErrorCodes

// The error type of the protocol: a code from ErrorCodes and a message.
class KovraException : public Runtime::Exception {
 public:
  KovraException(std::string_view code, std::string message, std::exception_ptr inner = nullptr);

  [[nodiscard]] const std::string& Code() const noexcept { return code_; }
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "KovraException"; }

  // Makes, without raising it, the error with ERR_INVALID_ARGUMENT.
  [[nodiscard]] static KovraException InvalidArgument(std::string message);

 private:
  std::string code_;
};

}  // namespace Zentravo::Kovra::Core::Protocol
