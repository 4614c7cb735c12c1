/*
 * Checks HashSigner with real RSA keys and OpenSSL's own verification: what it signs, what it
 * refuses and which error it reports. HashOf supplies recognisable 32-byte hashes, and
 * RecoverPayload opens a signature so that its content can be fed to TryUnwrapSha256DigestInfo.
 * Several tests also look at OpenSSL's error queue, which belongs to the thread and carries over
 * from one call to the next, so the helper whose verification is expected to fail clears it.
 */
#include "core/signing/hash_signer.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/unique_handle.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using Zentravo::Kovra::Core::Protocol::KovraException;
using Zentravo::Kovra::Core::Runtime::CryptographicException;
using Zentravo::Kovra::Core::Signing::HashSigner;
using Zentravo::Kovra::Tests::Fixtures::EvpPkeyPtr;
using Zentravo::Kovra::Tests::Fixtures::MakeEcKey;
using Zentravo::Kovra::Tests::Fixtures::MakeRsaPssKey;
using Zentravo::Kovra::Tests::Fixtures::PublicHalf;
using Zentravo::Kovra::Tests::Fixtures::SharedRsaKey;

using Bytes = std::vector<std::uint8_t>;

using CtxPtr = Zentravo::Kovra::Core::Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The bytes count up from the seed: 7 gives 7 to 38, and 0xe0 gives 0xe0 to 0xff. Different seeds
// give different hashes.
Bytes HashOf(std::uint8_t seed) {
  Bytes hash(32);
  std::iota(hash.begin(), hash.end(), seed);
  return hash;
}

bool VerifiesAsPkcs1Sha256(EVP_PKEY* publicKey, const Bytes& signature, const Bytes& hash) {
  const CtxPtr context(EVP_PKEY_CTX_new(publicKey, nullptr));
  // Naming the digest makes OpenSSL expect the hash inside a SHA-256 DigestInfo. The hash is
  // passed in as it is and is not hashed here.
  const bool ready = context != nullptr && EVP_PKEY_verify_init(context.get()) > 0 &&
                     EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
                     EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) > 0;
  const bool verified =
      ready && EVP_PKEY_verify(context.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
  // A signature that does not match leaves entries in the queue, which would disturb later checks
  // that it is empty.
  ERR_clear_error();
  return verified;
}

// The message representative inside the signature, without any digest interpretation.
Bytes RecoverPayload(EVP_PKEY* publicKey, const Bytes& signature) {
  const CtxPtr context(EVP_PKEY_CTX_new(publicKey, nullptr));
  EXPECT_GT(EVP_PKEY_verify_recover_init(context.get()), 0);
  EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 0);
  // The payload cannot be longer than the signature. The call sets the length to what was really
  // recovered, and the buffer is cut to that.
  Bytes payload(signature.size());
  std::size_t length = payload.size();
  EXPECT_GT(EVP_PKEY_verify_recover(context.get(), payload.data(), &length, signature.data(), signature.size()), 0);
  payload.resize(length);
  return payload;
}

class HashSignerKeySizeTest : public testing::TestWithParam<int> {};

TEST_P(HashSignerKeySizeTest, SignatureVerifiesUnderThePublicKeyAsPkcs1OverTheDigestInfo) {
  const EvpPkeyPtr key = SharedRsaKey(GetParam());
  const EvpPkeyPtr publicKey = PublicHalf(*key);
  const Bytes hash = HashOf(7);

  const Bytes signature = HashSigner::SignSha256Hash(*key, hash);

  // An RSA signature is as long as the modulus: 256 bytes for 2048 bits, 512 for 4096.
  EXPECT_EQ(signature.size(), static_cast<std::size_t>(GetParam() / 8));
  EXPECT_TRUE(VerifiesAsPkcs1Sha256(publicKey.get(), signature, hash));
  // A different hash has to fail, or the check above would prove nothing.
  EXPECT_FALSE(VerifiesAsPkcs1Sha256(publicKey.get(), signature, HashOf(8)));
  // The hash was signed as it is, wrapped once in the SHA-256 DigestInfo, not hashed again.
  const auto unwrapped = HashSigner::TryUnwrapSha256DigestInfo(RecoverPayload(publicKey.get(), signature));
  ASSERT_TRUE(unwrapped.has_value());
  EXPECT_EQ(Bytes(unwrapped->begin(), unwrapped->end()), hash);
}

INSTANTIATE_TEST_SUITE_P(RsaKeys, HashSignerKeySizeTest, testing::Values(2048, 4096));

// PKCS #1 v1.5 padding for signatures has no random part, so the same key and hash give the same
// bytes.
TEST(HashSignerTest, SignaturesAreDeterministic) {
  const EvpPkeyPtr key = SharedRsaKey(2048);
  const Bytes first = HashSigner::SignSha256Hash(*key, HashOf(1));
  EXPECT_EQ(HashSigner::SignSha256Hash(*key, HashOf(1)), first);
  EXPECT_NE(HashSigner::SignSha256Hash(*key, HashOf(2)), first);
}

TEST(HashSignerTest, OnlyA32ByteHashIsSigned) {
  const EvpPkeyPtr key = SharedRsaKey(2048);
  // The neighbours of 32, nothing at all, and 51, the size of a whole SHA-256 DigestInfo: a caller
  // that holds one has to unwrap it first.
  for (const std::size_t length : {std::size_t{0}, std::size_t{31}, std::size_t{33}, std::size_t{51}}) {
    const Bytes hash(length, 0xab);
    try {
      (void)HashSigner::SignSha256Hash(*key, hash);
      ADD_FAILURE() << length << " bytes were signed";
    } catch (const KovraException& e) {
      EXPECT_EQ(e.Code(), "ERR_INVALID_ARGUMENT") << length;
      EXPECT_EQ(e.Message(), "A SHA-256 hash has exactly 32 bytes.") << length;
    }
  }
}

TEST(HashSignerTest, KeysThatCannotMakeRsaPkcs1SignaturesFailCryptographically) {
  const EvpPkeyPtr rsa = SharedRsaKey(2048);
  struct Case {
    const char* Name;
    EvpPkeyPtr Key;
  };
  // The first has no private exponent, the second has no RSA operation, and the third is bound to
  // PSS padding and refuses PKCS #1 v1.5.
  Case cases[] = {{"public RSA key only", PublicHalf(*rsa)}, {"EC key", MakeEcKey()}, {"RSA-PSS key", MakeRsaPssKey()}};
  for (const Case& c : cases) {
    // Planted anew for each key, so that an error read from the old end of the queue would show up
    // as ERR_LIB_USER.
    ERR_put_error(ERR_LIB_USER, 0, ERR_R_INTERNAL_ERROR, __FILE__, __LINE__);  // a stale, unrelated entry
    try {
      (void)HashSigner::SignSha256Hash(*c.Key, HashOf(3));
      ADD_FAILURE() << c.Name << " signed";
    } catch (const CryptographicException& e) {
      EXPECT_NE(e.Code(), 0) << c.Name << ": " << e.Message();
      // The step through uint32_t keeps a negative code from being sign-extended, which would set
      // high bits that are not part of the OpenSSL error.
      EXPECT_NE(ERR_GET_LIB(static_cast<unsigned long>(static_cast<std::uint32_t>(e.Code()))), ERR_LIB_USER)
          << c.Name << " reported a stale error: " << e.Message();
    }
    // The planted entry has to be gone too, not only those the failed signing added.
    EXPECT_EQ(ERR_peek_error(), 0UL) << c.Name << " left errors queued";
  }
}

// A key whose private exponent is off by two: the private operation yields a signature the
// public key does not accept, which the self-check must catch. Without primes OpenSSL
// cannot use (or check) the CRT form and signs with d as given.
EvpPkeyPtr KeyWithWrongPrivateExponent() {
  const EvpPkeyPtr source = SharedRsaKey(2048);
  // OpenSSL allocates each number when it is handed a null pointer, so all three belong to this
  // function and are freed below.
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  BIGNUM* d = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(source.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  EXPECT_EQ(EVP_PKEY_get_bn_param(source.get(), OSSL_PKEY_PARAM_RSA_E, &e), 1);
  EXPECT_EQ(EVP_PKEY_get_bn_param(source.get(), OSSL_PKEY_PARAM_RSA_D, &d), 1);
  // With d + 2 the signature of m is m^(d+2). Raised to e it gives m times m^(2e) instead of m, so
  // it does not verify.
  EXPECT_EQ(BN_add_word(d, 2), 1);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_D, d);
  // The builder only keeps pointers to the numbers until this call, so they must not be freed
  // before it.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  const CtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  EXPECT_GT(EVP_PKEY_fromdata_init(context.get()), 0);
  EXPECT_GT(EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params), 0);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(n);
  BN_free(e);
  // The private exponent is wiped as it is freed; the public numbers need no such care.
  BN_clear_free(d);
  return EvpPkeyPtr(key);
}

TEST(HashSignerTest, ASignatureThatDoesNotVerifyIsNeverReturned) {
  const EvpPkeyPtr key = KeyWithWrongPrivateExponent();
  ASSERT_NE(key, nullptr);
  try {
    (void)HashSigner::SignSha256Hash(*key, HashOf(4));
    ADD_FAILURE() << "a bad signature was returned";
  } catch (const KovraException& e) {
    EXPECT_EQ(e.Code(), "ERR_SIGNING_FAILED");
    EXPECT_EQ(e.Message(), "The produced signature does not verify against the certificate's public key.");
  }
  // The failed self-check must not leave its own OpenSSL errors behind for the next caller.
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

Bytes Concat(std::span<const std::uint8_t> prefix, const Bytes& rest) {
  Bytes bytes(prefix.begin(), prefix.end());
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

TEST(HashSignerTest, UnwrapsExactlyASha256DigestInfo) {
  const Bytes hash = HashOf(0xe0);
  const Bytes digestInfo = Concat(HashSigner::Sha256DigestInfoPrefix, hash);
  // The prefix of 19 bytes and the hash of 32.
  ASSERT_EQ(digestInfo.size(), 51U);

  const auto unwrapped = HashSigner::TryUnwrapSha256DigestInfo(digestInfo);
  ASSERT_TRUE(unwrapped.has_value());
  EXPECT_EQ(Bytes(unwrapped->begin(), unwrapped->end()), hash);

  // One byte less and one byte more, 50 and 52: the length has to match exactly, so trailing data
  // is refused as well.
  const Bytes shorter(digestInfo.begin(), digestInfo.end() - 1);
  Bytes longer = digestInfo;
  longer.push_back(0);
  const Bytes sha1DigestInfo = Concat(
      std::array<std::uint8_t, 15>{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
      Bytes(20, 0x11));
  // This prefix also has 19 bytes, but it announces a hash of 48, which makes 67 in all.
  const Bytes sha384DigestInfo = Concat(std::array<std::uint8_t, 19>{0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48,
                                                                     0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04,
                                                                     0x30},
                                        Bytes(48, 0x22));
  // The bare hash is among the refused inputs: 32 bytes without a prefix are not a DigestInfo.
  for (const Bytes& input : {Bytes{}, shorter, longer, sha1DigestInfo, sha384DigestInfo, hash}) {
    EXPECT_FALSE(HashSigner::TryUnwrapSha256DigestInfo(input).has_value()) << input.size() << " bytes";
  }
  // Flipping one bit keeps the length at 51, so only a comparison of that very prefix byte can
  // refuse the input.
  for (std::size_t i = 0; i < HashSigner::Sha256DigestInfoPrefix.size(); ++i) {
    Bytes changed = digestInfo;
    changed[i] ^= 0x01;
    EXPECT_FALSE(HashSigner::TryUnwrapSha256DigestInfo(changed).has_value()) << "prefix byte " << i;
  }
}

}  // namespace
