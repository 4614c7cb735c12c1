#include "core/signing/hash_signer.hpp"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Signing {

namespace {

using Protocol::KovraException;
using Runtime::CryptographicException;

using EvpPkeyCtxPtr = Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// A context for PKCS#1 v1.5 with SHA-256 as the signature digest, set up by `init`
// (EVP_PKEY_sign_init or EVP_PKEY_verify_init).
EvpPkeyCtxPtr MakePkcs1Sha256Context(EVP_PKEY& key, int (*init)(EVP_PKEY_CTX*), const char* what) {
  EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(&key, nullptr));
  if (context == nullptr || init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) <= 0) {
    throw CryptographicException::FromOpenSsl(what);
  }
  return context;
}

}  // namespace

std::vector<std::uint8_t> HashSigner::SignSha256Hash(EVP_PKEY& privateKey, std::span<const std::uint8_t> sha256Hash) {
  if (sha256Hash.size() != Sha256HashLength) {
    throw KovraException::InvalidArgument("A SHA-256 hash has exactly 32 bytes.");
  }
  // An error left in the queue by earlier, unrelated work would otherwise be the one reported.
  ERR_clear_error();
  if (EVP_PKEY_get_base_id(&privateKey) != EVP_PKEY_RSA) {
    // OpenSSL refuses the RSA settings for other key types without saying why; say it,
    // with a code of its own, so the failure reads like every other one.
    ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
    throw CryptographicException::FromOpenSsl("Cannot prepare the RSA signature");
  }

  const EvpPkeyCtxPtr signer = MakePkcs1Sha256Context(privateKey, EVP_PKEY_sign_init, "Cannot prepare the RSA signature");
  std::size_t length = 0;
  if (EVP_PKEY_sign(signer.get(), nullptr, &length, sha256Hash.data(), sha256Hash.size()) <= 0) {
    throw CryptographicException::FromOpenSsl("Cannot size the RSA signature");
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_PKEY_sign(signer.get(), signature.data(), &length, sha256Hash.data(), sha256Hash.size()) <= 0) {
    throw CryptographicException::FromOpenSsl("RSA signing failed");
  }
  signature.resize(length);

  // Verification reads only the modulus and the public exponent, so it checks the signature
  // the way the certificate's public key will: a faulty private-key operation cannot pass.
  const EvpPkeyCtxPtr verifier =
      MakePkcs1Sha256Context(privateKey, EVP_PKEY_verify_init, "Cannot prepare the signature check");
  const int verified =
      EVP_PKEY_verify(verifier.get(), signature.data(), signature.size(), sha256Hash.data(), sha256Hash.size());
  if (verified == 0) {
    // OpenSSL queues the reason of a mismatch; it must not linger for the next caller.
    ERR_clear_error();
    throw KovraException(Protocol::ErrorCodes::SigningFailed,
                         "The produced signature does not verify against the certificate's public key.");
  }
  if (verified < 0) {
    throw CryptographicException::FromOpenSsl("The signature check failed");
  }
  return signature;
}

std::optional<std::array<std::uint8_t, HashSigner::Sha256HashLength>> HashSigner::TryUnwrapSha256DigestInfo(
    std::span<const std::uint8_t> digestInfo) noexcept {
  if (digestInfo.size() != Sha256DigestInfoPrefix.size() + Sha256HashLength ||
      !std::equal(Sha256DigestInfoPrefix.begin(), Sha256DigestInfoPrefix.end(), digestInfo.begin())) {
    return std::nullopt;
  }
  std::array<std::uint8_t, Sha256HashLength> hash{};
  std::copy(digestInfo.begin() + Sha256DigestInfoPrefix.size(), digestInfo.end(), hash.begin());
  return hash;
}

}  // namespace Zentravo::Kovra::Core::Signing
