// The failing keys below stand in for a smart card: a custom RSA method is the one way to
// make OpenSSL's own signing path fail with a code of the test's choosing.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/host/signing_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/certificates/certificate_rules.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "core/runtime/unique_handle.hpp"
#include "tests/fixtures/scripted_prompts.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using namespace Zentravo::Kovra::Tests::Fixtures;
using Certificates::CertificateOrigin;
using Certificates::CertificateRules;
using Certificates::SessionCertificate;
using Host::SigningService;
using Protocol::KovraException;
using Runtime::ManualTimeProvider;
using Signing::ValidatedHash;
using Signing::ValidatedSignRequest;

// Passed into each confirmation and expected back unchanged in the recorded confirmation and
// activity requests.
constexpr const char* kOrigin = "https://sign.example";

using CtxPtr = Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Fills the hash with consecutive bytes from the seed, so HashOf(1) is 1, 2, 3 and so on. Past 255
// the byte would wrap to 0. Seeds 1 and 77 differ at each position, so a signature made over the
// wrong hash cannot verify.
ValidatedHash::HashBytes HashOf(std::uint8_t seed) {
  ValidatedHash::HashBytes hash{};
  std::iota(hash.begin(), hash.end(), seed);
  return hash;
}

ValidatedSignRequest TwoHashRequest() {
  return ValidatedSignRequest("certificate-id", {ValidatedHash("first", HashOf(1)), ValidatedHash("second", HashOf(77))},
                              {"Contract.pdf", "Annex.pdf"});
}

// The origin decides whether signing opens an activity: tests that watch for one pass Store, while
// the File default runs without a window.
SessionCertificate Registered(std::unique_ptr<Certificates::Certificate> certificate,
                              CertificateOrigin origin = CertificateOrigin::File) {
  return SessionCertificate("certificate-id", std::move(certificate), origin);
}

// Takes the certificate's key and the signing key separately, so a certificate over a real RSA key
// can carry a private key that is broken on purpose.
SessionCertificate WithKey(EvpPkeyPtr certificateKey, EvpPkeyPtr privateKey) {
  X509Ptr x509 = MakeX509(CertificateSpec{}, certificateKey.get());
  return Registered(std::make_unique<Certificates::Certificate>(std::move(x509), std::move(privateKey)));
}

// RSASSA-PKCS1-v1_5 with SHA-256 over the bare hash, with the certificate's public key.
bool Verifies(const Certificates::Certificate& certificate, const std::string& signatureBase64,
              const ValidatedHash::HashBytes& hash) {
  // Decoding yields an empty optional on bad Base64. The chain below tests it first, so the
  // signature is not dereferenced in that case and the result is simply false.
  const std::optional<std::vector<std::uint8_t>> signature = Runtime::Base64::Decode(signatureBase64);
  // Borrowed from the certificate, which keeps ownership, so it must not be freed here.
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate.Native());
  const CtxPtr context(EVP_PKEY_CTX_new(publicKey, nullptr));
  // The order matters: padding and digest can only be set on a context already initialised for
  // verifying. Naming SHA-256 makes OpenSSL expect the hash inside its DigestInfo wrapper; without
  // it the bare bytes would be compared and a proper signature rejected. The last call is compared
  // with 1 because it returns 0 for a mismatch and may return a negative value for an error.
  return signature && context && EVP_PKEY_verify_init(context.get()) > 0 &&
         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) > 0 &&
         EVP_PKEY_verify(context.get(), signature->data(), signature->size(), hash.data(), hash.size()) == 1;
}

// An RSA key (the modulus of a real one) whose private operation always fails with the
// OpenSSL error `code`, the way a card reports a dismissed PIN prompt.
int FailToSign(int /*type*/, const unsigned char* /*m*/, unsigned int /*length*/, unsigned char* /*signature*/,
               unsigned int* /*signatureLength*/, const RSA* rsa) {
  // The app data pointer is not an address: FailingKey stores the 32-bit error code in the pointer
  // value itself, so it is converted back and never dereferenced.
  const auto code = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(RSA_get_app_data(rsa)));
  // OpenSSL packs system errors differently: the top bit marks them and the remaining 31 bits are
  // the reason. For 0x800704C7 the mask leaves 0x000704C7, and raising that under ERR_LIB_SYS puts
  // the top bit back, so the queue holds the original code.
  if ((code & ERR_SYSTEM_FLAG) != 0) {
    ERR_raise(ERR_LIB_SYS, static_cast<int>(code & ERR_SYSTEM_MASK));
  } else {
    // Other codes carry a library and a reason field, which are split here and packed together
    // again by ERR_raise.
    ERR_raise(ERR_GET_LIB(code), ERR_GET_REASON(code));
  }
  // Zero tells OpenSSL that the signing failed; the reason is read from the error queue filled
  // above.
  return 0;
}

const RSA_METHOD* FailingMethod() {
  using RsaMethodPtr = Runtime::UniqueHandle<RSA_METHOD, RSA_meth_free>;
  // Built once and kept for the whole run, because an RSA object stores only a pointer to its
  // method and does not keep the method alive.
  static const RsaMethodPtr method = [] {
    // Copying the default method keeps its other operations working; only the signing step is
    // replaced.
    RsaMethodPtr made(RSA_meth_dup(RSA_get_default_method()));
    RSA_meth_set1_name(made.get(), "failing test card");
    RSA_meth_set_sign(made.get(), FailToSign);
    return made;
  }();
  return method.get();
}

// Builds a key with the model's public numbers and the failing method. The code travels in the key
// itself, so keys with different codes can share the one method.
EvpPkeyPtr FailingKey(const EvpPkeyPtr& model, std::uint32_t code) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  // The null pointers make OpenSSL allocate the numbers. EXPECT is used because ASSERT returns
  // without a value, which does not compile in a function that returns a key.
  EXPECT_EQ(EVP_PKEY_get_bn_param(model.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  EXPECT_EQ(EVP_PKEY_get_bn_param(model.get(), OSSL_PKEY_PARAM_RSA_E, &e), 1);
  RSA* rsa = RSA_new();
  RSA_set_method(rsa, FailingMethod());
  // The RSA object takes ownership of all three numbers, so e has to be duplicated for the private
  // slot; passing it twice would free it twice. The private exponent's value does not matter,
  // since FailToSign does no arithmetic with it.
  RSA_set0_key(rsa, n, e, BN_dup(e));
  RSA_set_app_data(rsa, reinterpret_cast<void*>(static_cast<std::uintptr_t>(code)));
  EvpPkeyPtr key(EVP_PKEY_new());
  // From here the EVP_PKEY owns the RSA object, and releasing the key releases both.
  EVP_PKEY_assign_RSA(key.get(), rsa);
  return key;
}

class SigningServiceTest : public testing::Test {
 protected:
  // Blocks the calling thread until there is a result or an exception, so a test must queue its
  // scripted answer first, or run this on another thread when the answer never comes.
  Protocol::SignResult ConfirmAndSign(const SessionCertificate& certificate, std::stop_token token = {}) {
    const ValidatedSignRequest request = TwoHashRequest();
    return service_.ConfirmAndSignAsync(kOrigin, certificate, request, "en", std::move(token));
  }

  std::shared_ptr<ScriptedPrompts> prompts_ = std::make_shared<ScriptedPrompts>();
  std::shared_ptr<ManualTimeProvider> time_ = std::make_shared<ManualTimeProvider>();
  // Declared last because members are initialised in declaration order and the service needs the
  // prompts and the clock. The two minutes run on the manual clock, so they pass only when a test
  // advances it.
  SigningService service_{prompts_, std::chrono::minutes(2), time_};
};

TEST_F(SigningServiceTest, ArgumentsAreCheckedInOrder) {
  // Returns the name of the rejected parameter, or a readable text when nothing was thrown, so a
  // failed comparison explains itself.
  const auto paramOf = [](auto&& action) {
    try {
      action();
    } catch (const Runtime::ArgumentNullException& error) {
      return error.ParamName();
    }
    return std::string("nothing raised");
  };
  // Both pointers are null here, so getting "prompts" proves that it is checked before the time
  // provider.
  EXPECT_EQ(paramOf([] { SigningService(nullptr, std::chrono::minutes(2), nullptr); }), "prompts");
  EXPECT_EQ(paramOf([this] { SigningService(prompts_, std::chrono::minutes(2), nullptr); }), "timeProvider");
}

class SigningServiceKeySizeTest : public SigningServiceTest, public testing::WithParamInterface<int> {};

TEST_P(SigningServiceKeySizeTest, AfterAYesEveryHashIsSignedInOrderAndVerifies) {
  const SessionCertificate certificate = Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey(GetParam())));
  prompts_->QueueConfirm(true);

  const Protocol::SignResult result = ConfirmAndSign(certificate);

  EXPECT_EQ(result.SignatureAlgorithm(), Protocol::SignatureAlgorithm::Default());
  ASSERT_EQ(result.Signatures().size(), 2U);
  EXPECT_EQ(result.Signatures()[0].Id(), "first");
  EXPECT_EQ(result.Signatures()[1].Id(), "second");
  EXPECT_TRUE(Verifies(certificate.Certificate(), result.Signatures()[0].Signature(), HashOf(1)));
  EXPECT_TRUE(Verifies(certificate.Certificate(), result.Signatures()[1].Signature(), HashOf(77)));
  // An RSA signature is as long as the modulus: 2048 bits give 256 bytes and 4096 bits give 512.
  EXPECT_EQ(Runtime::Base64::Decode(result.Signatures()[0].Signature())->size(), static_cast<std::size_t>(GetParam() / 8));

  const Prompts::SignConfirmationRequest expected(
      kOrigin, CertificateRules::SubjectDisplayName(certificate.Certificate()),
      CertificateRules::IssuerDisplayName(certificate.Certificate()), {"Contract.pdf", "Annex.pdf"}, "en");
  EXPECT_EQ(prompts_->ConfirmRequests(), std::vector{expected});
  // A file certificate has no signing window.
  EXPECT_TRUE(prompts_->ActivityRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(RsaKeys, SigningServiceKeySizeTest, testing::Values(2048, 4096));

TEST_F(SigningServiceTest, AStoreCertificateSignsInsideAnActivityThatIsThenDisposed) {
  const SessionCertificate certificate =
      Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey()), CertificateOrigin::Store);
  prompts_->QueueConfirm(true);

  static_cast<void>(ConfirmAndSign(certificate));

  // The 2 is the number of hashes in the request, and progress counts from 1 up to it.
  EXPECT_EQ(prompts_->ActivityRequests(), std::vector{Prompts::SigningActivityRequest(kOrigin, 2, "en")});
  EXPECT_EQ(prompts_->ActivityProgress(), (std::vector{1, 2}));
  EXPECT_EQ(prompts_->ActivityDisposals(), 1);
}

TEST_F(SigningServiceTest, AnActivityWhoseSigningFailsIsClosedAllTheSame) {
  // The activity opens before the missing key is noticed, so this failure happens inside it. No
  // progress is reported, yet the activity must still be disposed exactly once.
  const SessionCertificate certificate = Registered(
      MakeCertificate(CertificateSpec{}, SharedRsaKey(), /*withPrivateKey=*/false), CertificateOrigin::Store);
  prompts_->QueueConfirm(true);

  try {
    static_cast<void>(ConfirmAndSign(certificate));
    FAIL() << "no failure";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), Protocol::ErrorCodes::NoPrivateKey);
  }
  EXPECT_EQ(prompts_->ActivityRequests().size(), 1U);
  EXPECT_TRUE(prompts_->ActivityProgress().empty());
  EXPECT_EQ(prompts_->ActivityDisposals(), 1);
}

TEST_F(SigningServiceTest, ANoCancelsBeforeAnythingIsSigned) {
  // A Store certificate would open an activity once signing started, so the empty activity list
  // shows that signing was never reached. With a File certificate that check would prove nothing.
  const SessionCertificate certificate =
      Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey()), CertificateOrigin::Store);
  prompts_->QueueConfirm(false);

  try {
    static_cast<void>(ConfirmAndSign(certificate));
    FAIL() << "no failure";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), Protocol::ErrorCodes::UserCancelled);
    EXPECT_EQ(error.Message(), "The user cancelled the signature.");
  }
  EXPECT_TRUE(prompts_->ActivityRequests().empty());
}

TEST_F(SigningServiceTest, AConfirmationWithoutAnswerTimesOutAfterTwoMinutes) {
  const SessionCertificate certificate =
      Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey()), CertificateOrigin::Store);
  prompts_->QueueNeverAnswer(Dialog::ConfirmSign);

  // The call blocks until its timer fires, so it needs its own thread while this one moves the
  // clock.
  auto signing = std::async(std::launch::async, [&] { return ConfirmAndSign(certificate); });
  // Without this wait the clock could advance before the service has registered its timer, which
  // would then count from the later time and never expire.
  time_->WaitForPendingTimers(1);
  time_->Advance(std::chrono::minutes(2));

  try {
    static_cast<void>(signing.get());
    FAIL() << "no failure";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), Protocol::ErrorCodes::UserTimeout);
  }
  // After the timeout the first dialog's token must be stopped too, so that the unanswered prompt
  // is told to close.
  EXPECT_TRUE(prompts_->DialogTokenStopped(0));
  EXPECT_TRUE(prompts_->ActivityRequests().empty());
}

TEST_F(SigningServiceTest, AYesThatComesAfterCancellationSignsNothing) {
  const SessionCertificate certificate =
      Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey()), CertificateOrigin::Store);
  prompts_->QueueConfirm(true);
  std::stop_source stop;
  // Stopped before the call starts, while a yes is already queued, so cancellation must win over
  // the answer. It surfaces as OperationCanceledException, not as a KovraException with
  // UserCancelled.
  stop.request_stop();

  EXPECT_THROW(static_cast<void>(ConfirmAndSign(certificate, stop.get_token())), Runtime::OperationCanceledException);
  EXPECT_TRUE(prompts_->ActivityRequests().empty());
}

// Only the start of the message is compared, since the text after the code is not fixed by these
// cases.
struct CryptoFailureCase {
  std::uint32_t Code;
  std::string_view ExpectedCode;
  std::string ExpectedMessagePrefix;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place of
// the raw bytes.
void PrintTo(const CryptoFailureCase& testCase, std::ostream* out) {
  *out << fmt::format("code 0x{:08X} gives {}", testCase.Code, testCase.ExpectedCode);
}

// Needs no service, prompts or clock, because SignHashes is static and is called directly.
class SigningServiceCryptoFailureTest : public testing::TestWithParam<CryptoFailureCase> {};

TEST_P(SigningServiceCryptoFailureTest, IsMappedByItsCodeAndKeepsItAsCause) {
  const EvpPkeyPtr model = SharedRsaKey();
  const SessionCertificate certificate = WithKey(SharedRsaKey(), FailingKey(model, GetParam().Code));

  try {
    static_cast<void>(SigningService::SignHashes(certificate, TwoHashRequest(), *Prompts::NoSigningActivity::Instance()));
    FAIL() << "no failure";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), GetParam().ExpectedCode);
    EXPECT_EQ(error.Message().substr(0, GetParam().ExpectedMessagePrefix.size()), GetParam().ExpectedMessagePrefix)
        << error.Message();
    // Must stop the test here, because rethrowing a null exception pointer is undefined behaviour.
    ASSERT_TRUE(error.Inner());
    try {
      std::rethrow_exception(error.Inner());
    } catch (const Runtime::CryptographicException& cause) {
      EXPECT_EQ(static_cast<std::uint32_t>(cause.Code()), GetParam().Code);
    }
  }
}

// The two cancellation codes must match exactly: 0x800704C8, one above 0x800704C7, is an ordinary
// signing failure. The ERR_PACK case has no top bit, so it takes the library and reason branch of
// FailToSign, while the other four take the system branch.
INSTANTIATE_TEST_SUITE_P(
    Codes, SigningServiceCryptoFailureTest,
    testing::Values(CryptoFailureCase{0xFFFFFFFFU, Protocol::ErrorCodes::SigningFailed, "Signing failed (0xFFFFFFFF): "},
                    CryptoFailureCase{0x800704C7U, Protocol::ErrorCodes::UserCancelled,
                                      "The user cancelled the PIN prompt."},
                    CryptoFailureCase{0x8010006EU, Protocol::ErrorCodes::UserCancelled,
                                      "The user cancelled the PIN prompt."},
                    CryptoFailureCase{0x800704C8U, Protocol::ErrorCodes::SigningFailed, "Signing failed (0x800704C8): "},
                    CryptoFailureCase{ERR_PACK(ERR_LIB_RSA, 0, RSA_R_DATA_TOO_LARGE_FOR_MODULUS),
                                      Protocol::ErrorCodes::SigningFailed,
                                      fmt::format("Signing failed (0x{:08X}): ",
                                                  ERR_PACK(ERR_LIB_RSA, 0, RSA_R_DATA_TOO_LARGE_FOR_MODULUS))}));

TEST(SigningServiceSignHashes, AKeyWithoutItsPrivateHalfFailsWithOpenSslsCode) {
  // A key object is present here but holds only public numbers, so the failure comes from the
  // signing attempt and is SigningFailed, not NoPrivateKey.
  const SessionCertificate certificate = WithKey(SharedRsaKey(), PublicHalf(*SharedRsaKey()));
  try {
    static_cast<void>(SigningService::SignHashes(certificate, TwoHashRequest(), *Prompts::NoSigningActivity::Instance()));
    FAIL() << "no failure";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), Protocol::ErrorCodes::SigningFailed);
    EXPECT_THAT(error.Message(), testing::MatchesRegex("Signing failed \\(0x[0-9A-F]{8}\\): .+"));
  }
}

TEST(SigningServiceSignHashes, ACertificateWithoutAnRsaPrivateKeyHasNoKeyToSignWith) {
  const SessionCertificate withoutKey =
      Registered(MakeCertificate(CertificateSpec{}, SharedRsaKey(), /*withPrivateKey=*/false));
  const SessionCertificate withEcKey = Registered(MakeCertificate(CertificateSpec{}, MakeEcKey()));
  // Iterating over pointers avoids copying the certificates into the initializer list.
  for (const SessionCertificate* certificate : {&withoutKey, &withEcKey}) {
    try {
      static_cast<void>(SigningService::SignHashes(*certificate, TwoHashRequest(), *Prompts::NoSigningActivity::Instance()));
      // ADD_FAILURE records the problem and carries on, so the EC certificate is still tested if
      // the first one fails; FAIL would leave the test.
      ADD_FAILURE() << "no failure";
    } catch (const KovraException& error) {
      EXPECT_EQ(error.Code(), Protocol::ErrorCodes::NoPrivateKey);
      EXPECT_EQ(error.Message(), "The certificate has no accessible RSA private key.");
    }
  }
}

}  // namespace
