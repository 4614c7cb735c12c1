#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/certificates/session_certificate.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/protocol/protocol_results.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/time_span.hpp"
#include "core/signing/validated_sign_request.hpp"

namespace Zentravo::Kovra::Core::Host {

// The one place where a signature is made: the user confirms what is about to be signed,
// then every hash of the request is signed and checked, all or nothing. Keeps no state
// between calls, so one service may serve any number of requests.
class SigningService {
 public:
  // Raises ArgumentNullException naming "prompts", then "timeProvider".
  SigningService(std::shared_ptr<Prompts::IUserPrompts> prompts, Runtime::TimeSpan interactionTimeout,
                 std::shared_ptr<Runtime::ITimeProvider> timeProvider);

  // Shows the confirmation (bounded by the interaction time-out) and, after a yes, signs.
  // Blocks until then. Raises KovraException ERR_USER_CANCELLED when the user says no, and
  // whatever the dialog wait raises (ERR_USER_TIMEOUT, ERR_NATIVE_UNAVAILABLE, ...);
  // OperationCanceledException when `cancellation` is stopped by the time the answer is in;
  // and the failures of SignHashes. Nothing is signed unless the user said yes.
  [[nodiscard]] Protocol::SignResult ConfirmAndSignAsync(const std::string& origin,
                                                         const Certificates::SessionCertificate& certificate,
                                                         const Signing::ValidatedSignRequest& request,
                                                         const std::optional<std::string>& language,
                                                         std::stop_token cancellation) const;

  // Signs and checks every hash with the certificate's RSA private key, in request order,
  // reporting progress to `activity` (which the caller begins and closes). The first
  // failure ends it, and no signature is handed out:
  //  - no RSA private key, or one that cannot be had: KovraException ERR_NO_PRIVATE_KEY;
  //  - a PIN prompt cancelled (codes 0x800704C7, 0x8010006E): ERR_USER_CANCELLED;
  //  - any other cryptographic failure: ERR_SIGNING_FAILED "Signing failed (0xXXXXXXXX): ...";
  //  - anything else (the self-check's ERR_SIGNING_FAILED among them) unchanged.
  [[nodiscard]] static Protocol::SignResult SignHashes(const Certificates::SessionCertificate& certificate,
                                                       const Signing::ValidatedSignRequest& request,
                                                       Prompts::ISigningActivity& activity);

 private:
  std::shared_ptr<Prompts::IUserPrompts> prompts_;
  Runtime::TimeSpan interactionTimeout_;
  std::shared_ptr<Runtime::ITimeProvider> timeProvider_;
};

}  // namespace Zentravo::Kovra::Core::Host
