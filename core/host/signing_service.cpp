/*
 * Turns a validated request into signatures in two stages: the confirmation dialog, then one pass
 * over the hashes with a single RSA key. The private key is not asked for until the dialog has
 * returned a yes and the cancellation token has been read once more. Cryptographic failures of the
 * key or of the signing leave here as KovraException with a protocol error code and the first
 * exception attached; other exception types pass through unchanged.
 */
#include "core/host/signing_service.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/certificates/certificate_rules.hpp"
#include "core/host/interaction.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/signing_activity_request.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/signing/hash_signer.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

using Certificates::CertificateOrigin;
using Certificates::CertificateRules;
using Certificates::EvpPkeyPtr;
using Protocol::ErrorCodes::NoPrivateKey;
using Protocol::ErrorCodes::SigningFailed;
using Protocol::ErrorCodes::UserCancelled;
using Protocol::KovraException;
using Runtime::CryptographicException;

// The codes with which a key store or a smart card reports that the user dismissed its PIN
// prompt (ERROR_CANCELLED and SCARD_W_CANCELLED_BY_USER), as signed 32-bit values.
constexpr std::int32_t PinPromptCancelled = static_cast<std::int32_t>(0x800704C7U);
constexpr std::int32_t SmartCardCancelledByUser = static_cast<std::int32_t>(0x8010006EU);

// The certificate's RSA private key as a reference of our own, released when the caller
// drops it.
EvpPkeyPtr ObtainRsaPrivateKey(const Certificates::Certificate& certificate) {
  EvpPkeyPtr key;
  try {
    key = certificate.SharePrivateKey();
  } catch (const CryptographicException& error) {
    // current_exception() yields the exception being handled only inside the handler, so the cause
    // has to be captured here.
    throw KovraException(NoPrivateKey, "The certificate's private key is not accessible: " + error.Message(),
                         std::current_exception());
  }
  // The null test must come first because the type query needs a key. The base id tells plain RSA
  // from other types: an EC key is refused here, and so is a key restricted to RSA-PSS, which has
  // an id of its own in OpenSSL.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    throw KovraException(NoPrivateKey, "The certificate has no accessible RSA private key.");
  }
  return key;
}

// Signs one hash and translates only CryptographicException. A KovraException raised by the signer
// already carries its code and is not caught.
std::vector<std::uint8_t> SignOne(EVP_PKEY& key, const Signing::ValidatedHash& hash) {
  try {
    return Signing::HashSigner::SignSha256Hash(key, hash.Hash());
  } catch (const CryptographicException& error) {
    // Both sides are signed 32-bit values: 0x800704C7 is held as -2147023673, so a code compares
    // equal only in that form. A dismissed PIN prompt is thus reported like a no in the dialog,
    // not as a signing failure.
    if (error.Code() == PinPromptCancelled || error.Code() == SmartCardCancelledByUser) {
      throw KovraException(UserCancelled, "The user cancelled the PIN prompt.", std::current_exception());
    }
    // The cast back to unsigned keeps the eight hex digits: a code of -1 prints as 0xFFFFFFFF,
    // while formatting the signed value would print a minus sign.
    throw KovraException(SigningFailed,
                         fmt::format("Signing failed (0x{:08X}): {}", static_cast<std::uint32_t>(error.Code()),
                                     error.Message()),
                         std::current_exception());
  }
}

}  // namespace

SigningService::SigningService(std::shared_ptr<Prompts::IUserPrompts> prompts, Runtime::TimeSpan interactionTimeout,
                               std::shared_ptr<Runtime::ITimeProvider> timeProvider)
    : prompts_(std::move(prompts)), interactionTimeout_(interactionTimeout), timeProvider_(std::move(timeProvider)) {
  // Tests the members, since the parameters have been moved from by now and would be null even for
  // valid arguments. The time-out is taken unchecked.
  if (!prompts_) {
    throw Runtime::ArgumentNullException("prompts");
  }
  if (!timeProvider_) {
    throw Runtime::ArgumentNullException("timeProvider");
  }
}

// Order matters here: ask, look at the answer, look at the token, and only then open the activity
// and sign. The certificate and the request are used by reference after the wait, so the caller
// must keep both alive until this returns.
Protocol::SignResult SigningService::ConfirmAndSignAsync(const std::string& origin,
                                                         const Certificates::SessionCertificate& certificate,
                                                         const Signing::ValidatedSignRequest& request,
                                                         const std::optional<std::string>& language,
                                                         std::stop_token cancellation) const {
  const Certificates::Certificate& x509 = certificate.Certificate();
  Prompts::SignConfirmationRequest confirmation(origin, CertificateRules::SubjectDisplayName(x509),
                                                CertificateRules::IssuerDisplayName(x509), request.Documents(),
                                                language);
  // The dialog may outlive this call when it is abandoned, so the prompt owns what it uses.
  const bool confirmed = Interaction::RunAsync<bool>(
      [prompts = prompts_, confirmation = std::move(confirmation)](std::stop_token token) {
        // The token is the one handed in by the interaction, not the caller's own, which goes to
        // RunAsync separately.
        return prompts->ConfirmSignAsync(confirmation, std::move(token));
      },
      interactionTimeout_, timeProvider_, cancellation);
  if (!confirmed) {
    throw KovraException(UserCancelled, "The user cancelled the signature.");
  }
  // A yes may arrive just as the run is being stopped. Without this second look, signing would
  // start for a request that has already been cancelled.
  if (cancellation.stop_requested()) {
    throw Runtime::OperationCanceledException("The operation was canceled.");
  }

  // Its window closes when signing is over, whatever the outcome.
  Prompts::SigningActivityPtr activity =
      certificate.Origin() == CertificateOrigin::Store
          ? prompts_->BeginSigningActivity(Prompts::SigningActivityRequest(
                origin, static_cast<std::int32_t>(request.Documents().size()), language))
          : Prompts::NoSigningActivity::Instance();
  // SignHashes takes the activity by reference and reports to it without a test, so a null result
  // is replaced by the instance that stands for no activity.
  if (!activity) {
    activity = Prompts::NoSigningActivity::Instance();
  }
  return SignHashes(certificate, request, *activity);
}

Protocol::SignResult SigningService::SignHashes(const Certificates::SessionCertificate& certificate,
                                                const Signing::ValidatedSignRequest& request,
                                                Prompts::ISigningActivity& activity) {
  // Obtained once, before the loop, so an unusable key fails before any hash is signed and before
  // any progress is reported.
  const EvpPkeyPtr key = ObtainRsaPrivateKey(certificate.Certificate());

  std::vector<Protocol::SignatureEntry> entries;
  entries.reserve(request.Hashes().size());
  for (const Signing::ValidatedHash& hash : request.Hashes()) {
    // If SignOne throws, the entries gathered so far are destroyed with the vector, which is how a
    // partial result never reaches the caller.
    entries.emplace_back(hash.Id(), Runtime::Base64::Encode(SignOne(*key, hash)));
    // Counted after the entry is added, so it gives the hashes finished: three hashes report 1, 2,
    // 3.
    activity.ReportProgress(static_cast<int>(entries.size()));
  }
  return Protocol::SignResult(Protocol::SignatureAlgorithm::Default(), std::move(entries));
}

}  // namespace Zentravo::Kovra::Core::Host
