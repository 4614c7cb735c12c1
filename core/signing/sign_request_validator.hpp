#pragma once

#include <optional>
#include <string>

#include "core/protocol/request_arguments.hpp"
#include "core/signing/validated_hash.hpp"
#include "core/signing/validated_sign_request.hpp"

namespace Zentravo::Kovra::Core::Signing {

// Checks the arguments of a sign request before anything is shown or signed. Every failure
// is a KovraException with ERR_INVALID_ARGUMENT, reporting the first check that failed.
class SignRequestValidator {
 public:
  SignRequestValidator() = delete;

  [[nodiscard]] static ValidatedSignRequest Validate(const Protocol::SignArguments& arguments);
  // No arguments raise ArgumentNullException("arguments").
  [[nodiscard]] static ValidatedSignRequest Validate(const std::optional<Protocol::SignArguments>& arguments);

  // The 32 bytes of a SHA-256 hash written in standard, padded base64.
  [[nodiscard]] static ValidatedHash::HashBytes DecodeHash(const std::optional<std::string>& hash);
};

}  // namespace Zentravo::Kovra::Core::Signing
