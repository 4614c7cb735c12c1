/*
 * Checks Pkcs12Loader against files that Pkcs12Builder assembles in memory, with ciphers,
 * iteration counts, MAC and password set through Pkcs12Options. The tests keep the outcomes apart:
 * a loaded result, a WrongPassword result that is returned and not thrown, a KovraException with a
 * code and message, and a CryptographicException for a MAC that cannot be checked. They also fix
 * the order of the checks: size, structure, MAC, iteration limits, and only then decryption. The
 * options can declare an iteration count other than the one used for encryption, which makes
 * costly or damaged files cheap to build. Shared helpers hold the assertions for each outcome.
 */
#include "core/certificates/pkcs12_loader.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Core::Certificates {
namespace {

using Protocol::KovraException;
using Runtime::CryptographicException;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeEcKey;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::Pkcs12Encryption;
using Tests::Fixtures::Pkcs12Options;
using Tests::Fixtures::SharedRsaKey;

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view NotPkcs12 = "The file is not a PKCS#12 certificate file.";
constexpr std::string_view TooLarge = "The certificate file is too large.";
// This and the next text are compared as prefixes because the rest varies. They part right after
// "file", one going on with a bracket and the other with a colon, so no message can start with
// both.
constexpr std::string_view LimitPrefix = "Unsupported PKCS#12 file (exceeds the loader limits): ";
constexpr std::string_view UnsupportedPrefix = "Unsupported PKCS#12 file: ";

// Keys and certificates shared by every test of the process: two keyed signers and two CAs.
struct Pki {
  // Members are initialized in declaration order, so the keys must stay above the certificates
  // made from them, and Root above Intermediate.
  EvpPkeyPtr KeyA = SharedRsaKey(2048);
  EvpPkeyPtr KeyB = MakeEcKey();
  EvpPkeyPtr CaKey = MakeEcKey();
  X509Ptr SignerA = MakeX509(Spec("Signer A"), KeyA.get());
  X509Ptr SignerB = MakeX509(Spec("Signer B"), KeyB.get());
  X509Ptr Root = MakeX509(Spec("Root CA", true), CaKey.get());
  // The intermediate's own key is a temporary that is gone after this line. No test can add it to
  // a file, so this certificate stays keyless.
  X509Ptr Intermediate = MakeX509(Spec("Intermediate CA", true), MakeEcKey().get(), Root.get(), CaKey.get());

  static CertificateSpec Spec(std::string commonName, bool isCa = false) {
    CertificateSpec spec;
    spec.Subject = {{"CN", std::move(commonName)}};
    spec.IsCa = isCa;
    return spec;
  }
};

const Pki& TestPki() {
  // Built on first use and then shared. Tests borrow raw pointers from it, so nothing may modify
  // or free these objects.
  static const Pki pki;
  return pki;
}

// A file with Signer A and its key, built with the given options.
Bytes SignerAFile(Pkcs12Options options = {}) {
  // The default options protect the file with the password "secret", which is also the default of
  // the helpers below.
  return Pkcs12Builder(std::move(options)).Add(TestPki().SignerA.get(), TestPki().KeyA.get()).Build();
}

// Takes a copy, so a test can build one file with a MAC and one without from the same options.
Pkcs12Options NoMac(Pkcs12Options options = {}) {
  options.WithMac = false;
  return options;
}

// Runs the action and hands back the exception so that callers can inspect it. Other exception
// types pass through and fail the test.
KovraException CatchKovra(const std::function<void()>& action) {
  try {
    action();
  } catch (const KovraException& error) {
    return error;
  }
  // ADD_FAILURE records the failure without returning, which the ASSERT macros cannot do in a
  // function that returns a value. The dummy below lets the caller finish, and its comparisons
  // then fail as well.
  ADD_FAILURE() << "no KovraException";
  return KovraException("none", "none");
}

void ExpectKovra(const std::function<void()>& action, std::string_view code, std::string_view message) {
  const KovraException error = CatchKovra(action);
  EXPECT_EQ(error.Code(), code);
  EXPECT_EQ(error.Message(), message);
}

// The limit error: its message names the limit, and the loader's own error is its cause.
void ExpectLimitError(const Bytes& file, std::string_view limitName, std::optional<std::string_view> password = "secret",
                      const std::optional<Pkcs12Limits>& limits = std::nullopt) {
  const KovraException error = CatchKovra([&] { static_cast<void>(Pkcs12Loader::Load(file, password, limits)); });
  EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
  EXPECT_TRUE(error.Message().starts_with(LimitPrefix)) << error.Message();
  EXPECT_NE(error.Message().find(limitName), std::string::npos) << error.Message();
  // Stops before Describe is given a null cause. An ASSERT leaves only this helper, so the calling
  // test continues.
  ASSERT_TRUE(error.Inner());
  EXPECT_NE(Runtime::Describe(error.Inner()).Message.find(limitName), std::string::npos);
}

void ExpectUnsupported(const Bytes& file, std::optional<std::string_view> password = "secret",
                       const std::optional<Pkcs12Limits>& limits = std::nullopt) {
  const KovraException error = CatchKovra([&] { static_cast<void>(Pkcs12Loader::Load(file, password, limits)); });
  EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
  EXPECT_TRUE(error.Message().starts_with(UnsupportedPrefix)) << error.Message();
  EXPECT_FALSE(error.Message().starts_with(LimitPrefix)) << error.Message();
  EXPECT_EQ(Runtime::Describe(error.Inner()).TypeName, "CryptographicException");
}

// Load is called without a catch because a wrong password is a status; an exception would fail the
// test.
void ExpectWrongPassword(const Bytes& file, std::optional<std::string_view> password,
                         const std::optional<Pkcs12Limits>& limits = std::nullopt) {
  const Pkcs12LoadResult result = Pkcs12Loader::Load(file, password, limits);
  // OpenSSL's error queue belongs to the thread, so an entry left behind could be mistaken for the
  // failure of a later, unrelated call.
  EXPECT_EQ(ERR_peek_error(), 0UL) << "the loader left errors in OpenSSL's queue";
  EXPECT_EQ(result.Status(), Pkcs12LoadStatus::WrongPassword);
  EXPECT_TRUE(result.Certificates().empty());
}

std::string CommonName(const Certificate& certificate) {
  // Zero-filled, so a subject without a common name yields an empty string. OpenSSL cuts longer
  // names to fit and keeps the terminator.
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.Native()), NID_commonName, name, sizeof name);
  return name;
}

// The subjects' common names of a loaded result, in its order; every one must carry a key.
std::vector<std::string> LoadedNames(const Bytes& file, std::optional<std::string_view> password = "secret",
                                     const std::optional<Pkcs12Limits>& limits = std::nullopt) {
  const Pkcs12LoadResult result = Pkcs12Loader::Load(file, password, limits);
  EXPECT_EQ(ERR_peek_error(), 0UL) << "the loader left errors in OpenSSL's queue";
  EXPECT_EQ(result.Status(), Pkcs12LoadStatus::Loaded);
  std::vector<std::string> names;
  for (const auto& certificate : result.Certificates()) {
    EXPECT_TRUE(certificate->HasPrivateKey());
    // EVP_PKEY_eq returns 1 only for a match; zero and negative results mean different or
    // incomparable keys. It compares public parts, which shows that the private key belongs to
    // this certificate.
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate->Native()), certificate->PrivateKey()), 1);
    names.push_back(CommonName(*certificate));
  }
  return names;
}

using Names = std::vector<std::string>;

TEST(Pkcs12LoaderTest, LoadsTheCertificateWithItsKeyAndWithoutBagAttributes) {
  const Pkcs12LoadResult result = Pkcs12Loader::Load(SignerAFile(), "secret");
  ASSERT_EQ(result.Status(), Pkcs12LoadStatus::Loaded);
  ASSERT_EQ(result.Certificates().size(), 1U);
  const Certificate& certificate = *result.Certificates().front();
  EXPECT_EQ(X509_cmp(certificate.Native(), TestPki().SignerA.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(certificate.PrivateKey(), TestPki().KeyA.get()), 1);
  int length = 0;
  // OpenSSL keeps a bag's friendly name and local key id on the X509 itself; null means that
  // neither was carried over. The accessors take a non-const pointer, hence the cast, but only
  // read.
  EXPECT_EQ(X509_alias_get0(const_cast<X509*>(certificate.Native()), &length), nullptr);
  EXPECT_EQ(X509_keyid_get0(const_cast<X509*>(certificate.Native()), &length), nullptr);
}

TEST(Pkcs12LoaderTest, LoadsModernLegacyAndUnencryptedFiles) {
  struct Case {
    const char* Name;
    Pkcs12Encryption Key;
    Pkcs12Encryption Certificates;
    bool WithMac;
  };
  // Key and certificates are encrypted separately in PKCS#12, so the rows vary the two ciphers
  // independently. The row without a MAC has only the decryption to confirm the password.
  const Case cases[] = {
      {"AES-256 with PBKDF2", Pkcs12Encryption::Aes256Pbkdf2, Pkcs12Encryption::Aes256Pbkdf2, true},
      {"legacy 3DES keys, RC2-40 certificates", Pkcs12Encryption::TripleDes, Pkcs12Encryption::Rc2_40, true},
      {"legacy without MAC", Pkcs12Encryption::TripleDes, Pkcs12Encryption::Rc2_40, false},
      {"3DES throughout", Pkcs12Encryption::TripleDes, Pkcs12Encryption::TripleDes, true},
      {"plain key, encrypted certificates", Pkcs12Encryption::None, Pkcs12Encryption::Aes256Pbkdf2, true},
      {"nothing encrypted", Pkcs12Encryption::None, Pkcs12Encryption::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pkcs12Options options;
    options.KeyEncryption = c.Key;
    options.CertificateEncryption = c.Certificates;
    options.WithMac = c.WithMac;
    // Two iterations keep the derivations cheap, far below the default limit of 300000.
    options.KeyIterations = 2;
    options.CertificateIterations = 2;
    EXPECT_EQ(LoadedNames(SignerAFile(options)), Names{"Signer A"});
  }
}

TEST(Pkcs12LoaderTest, AcceptsExactlyOneMebibyteAndRefusesOneByteMoreBeforeDecoding) {
  const Pkcs12Builder builder = [] {
    Pkcs12Builder b;
    b.Add(TestPki().SignerA.get(), TestPki().KeyA.get());
    return b;
  }();
  const Bytes exact = builder.BuildOfSize(Pkcs12Loader::MaxFileBytes);
  // Pins MaxFileBytes to 1,048,576 as a number, so a change of the constant is noticed here.
  ASSERT_EQ(exact.size(), 1'048'576U);
  EXPECT_EQ(LoadedNames(exact), Names{"Signer A"});

  // A well-formed file that fails on its size alone.
  const Bytes oversized = builder.BuildOfSize(Pkcs12Loader::MaxFileBytes + 1);
  ExpectKovra([&] { static_cast<void>(Pkcs12Loader::Load(oversized, "secret")); }, "ERR_INVALID_ARGUMENT", TooLarge);

  // 0x30 is the tag that opens a DER SEQUENCE. At the limit these bytes reach the decoder and are
  // refused as no PKCS#12; with one byte more, the size message must come first, which shows that
  // nothing was decoded.
  const Bytes exactGarbage(Pkcs12Loader::MaxFileBytes, 0x30);
  ExpectKovra([&] { static_cast<void>(Pkcs12Loader::Load(exactGarbage, "secret")); }, "ERR_INVALID_ARGUMENT",
              NotPkcs12);
  const Bytes oversizedGarbage(Pkcs12Loader::MaxFileBytes + 1, 0x30);
  ExpectKovra([&] { static_cast<void>(Pkcs12Loader::Load(oversizedGarbage, "secret")); }, "ERR_INVALID_ARGUMENT",
              TooLarge);
}

TEST(Pkcs12LoaderTest, RefusesWhatIsNotExactlyOnePkcs12Structure) {
  const Bytes empty;
  const Bytes valid = SignerAFile();
  Bytes trailing = valid;
  // The structure before this byte parses completely, so there is no decoding error to attach;
  // that is why this row alone expects no cause.
  trailing.push_back(0x00);
  const Bytes truncated(valid.begin(), valid.end() - 1);
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUW\n-----END CERTIFICATE-----\n";
  const Bytes pemFile(pem.begin(), pem.end());
  const Bytes certificateDer = Tests::Fixtures::ToDer(TestPki().SignerA.get());
  // The version is the INTEGER right after the outer SEQUENCE header (30 82 LL LL 02 01 03).
  Bytes version2 = valid;
  // The fixed offsets hold only while the outer length takes two bytes, that is for content of 256
  // to 65535 bytes. These checks stop the test if the fixture ever produces another header.
  ASSERT_EQ(version2[4], 0x02);
  ASSERT_EQ(version2[6], 0x03);
  version2[6] = 0x02;

  struct Case {
    const char* Name;
    // A reference, so the cases only borrow the buffers above, which live until the end of the
    // test.
    const Bytes& File;
    bool HasCause;
  };
  const Case cases[] = {
      {"empty", empty, true},
      {"one extra byte", trailing, false},
      {"truncated", truncated, true},
      {"PEM text", pemFile, true},
      {"a certificate", certificateDer, true},
      {"version 2", version2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both entry points must refuse the same input with the same code, message and cause.
    for (const bool viaOpens : {false, true}) {
      const KovraException error = CatchKovra([&] {
        if (viaOpens) {
          static_cast<void>(Pkcs12Loader::OpensWithoutPassword(c.File));
        } else {
          static_cast<void>(Pkcs12Loader::Load(c.File, "secret"));
        }
      });
      EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
      EXPECT_EQ(error.Message(), NotPkcs12);
      EXPECT_EQ(error.Inner() != nullptr, c.HasCause);
    }
  }
}

TEST(Pkcs12LoaderTest, NoPasswordAndTheEmptyPasswordAreDifferentPasswords) {
  Pkcs12Options noPassword;
  noPassword.Password = std::nullopt;
  const Bytes noPasswordFile = SignerAFile(noPassword);
  // OpensWithoutPassword is true for this file and for the empty-password file below, so the
  // answer does not say which of the two Load needs. Each file opens with its own form and refuses
  // the other.
  EXPECT_TRUE(Pkcs12Loader::OpensWithoutPassword(noPasswordFile));
  EXPECT_EQ(LoadedNames(noPasswordFile, std::nullopt), Names{"Signer A"});
  ExpectWrongPassword(noPasswordFile, "");

  Pkcs12Options emptyPassword;
  emptyPassword.Password = "";
  const Bytes emptyPasswordFile = SignerAFile(emptyPassword);
  EXPECT_TRUE(Pkcs12Loader::OpensWithoutPassword(emptyPasswordFile));
  ExpectWrongPassword(emptyPasswordFile, std::nullopt);
  EXPECT_EQ(LoadedNames(emptyPasswordFile, ""), Names{"Signer A"});
  // A default-constructed view is the empty password too, not the absence of one.
  EXPECT_EQ(LoadedNames(emptyPasswordFile, std::string_view{}), Names{"Signer A"});
}

TEST(Pkcs12LoaderTest, OpensWithoutPasswordOnlyForAMacThatNeedsNone) {
  EXPECT_FALSE(Pkcs12Loader::OpensWithoutPassword(SignerAFile()));
  Pkcs12Options plain = NoMac();
  plain.Password = std::nullopt;
  plain.KeyEncryption = Pkcs12Encryption::None;
  plain.CertificateEncryption = Pkcs12Encryption::None;
  const Bytes unprotected = SignerAFile(plain);
  // With no MAC there is nothing to verify, so the answer is false although the file needs no
  // password. False therefore does not prove that a password is required.
  EXPECT_FALSE(Pkcs12Loader::OpensWithoutPassword(unprotected));
  // Without MAC and without encryption any password opens it.
  EXPECT_EQ(LoadedNames(unprotected, "anything"), Names{"Signer A"});
}

TEST(Pkcs12LoaderTest, AWrongPasswordIsAVerdictNotAnError) {
  // The MAC refuses the password before anything is decrypted: the key's absurd iteration
  // count is never looked at.
  Pkcs12Options hostileKey;
  // Only the count written into the file is this high; building the file does not run that many
  // iterations.
  hostileKey.DeclaredKeyIterations = 2'000'000'000;
  ExpectWrongPassword(SignerAFile(hostileKey), "wrong");
  // Neither a missing nor an empty password may be treated as an error when the file has a real
  // one.
  ExpectWrongPassword(SignerAFile(), std::nullopt);
  ExpectWrongPassword(SignerAFile(), "");

  // Without MAC the failed decryption tells.
  ExpectWrongPassword(SignerAFile(NoMac()), "wrong");
  // The older ciphers must lead to the same verdict when their decryption fails.
  Pkcs12Options legacy = NoMac();
  legacy.KeyEncryption = Pkcs12Encryption::TripleDes;
  legacy.CertificateEncryption = Pkcs12Encryption::Rc2_40;
  ExpectWrongPassword(SignerAFile(legacy), "wrong");
}

TEST(Pkcs12LoaderTest, TheMacIsCheckedBeforeItsIterationLimit) {
  Pkcs12Options options;
  // Above the default limit of 300000. With a wrong password the verdict is still WrongPassword;
  // only the right one brings out the limit error. The MAC is thus computed before its limit is
  // applied, unlike the key and certificate derivations, whose limits come first.
  options.MacIterations = 400'000;
  const Bytes file = SignerAFile(options);
  ExpectWrongPassword(file, "wrong");
  ExpectLimitError(file, "MacIterationLimit");
}

TEST(Pkcs12LoaderTest, EnforcesEveryLimitItIsGiven) {
  // Starts from the default limits and lets the caller change one, so a refusal can be traced to
  // that limit.
  const auto limitsWith = [](auto set) {
    Pkcs12Limits limits;
    set(limits);
    return limits;
  };
  Pkcs12Options mac3;
  mac3.MacIterations = 3;
  Pkcs12Options key3;
  key3.KeyIterations = 3;
  Pkcs12Options certificates3;
  certificates3.CertificateIterations = 3;
  Pkcs12Options legacyCertificates3 = certificates3;
  legacyCertificates3.CertificateEncryption = Pkcs12Encryption::Rc2_40;
  // Key and certificates add up to 2 + 2 = 4 iterations, so a total of 3 refuses and 4 admits. As
  // 4 is already used up by these two, the MAC's iterations are not part of the sum.
  Pkcs12Options both2;
  both2.KeyIterations = 2;
  both2.CertificateIterations = 2;
  const Bytes twoKeyed = Pkcs12Builder()
                             .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                             .Add(TestPki().SignerB.get(), TestPki().KeyB.get())
                             .Build();
  // Only one of the three certificates has a key, yet all three count towards MaxCertificates.
  const Bytes threeCertificates = Pkcs12Builder()
                                      .Add(TestPki().Root.get())
                                      .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                                      .Add(TestPki().Intermediate.get())
                                      .Build();

  // Refusing sits one below what the file needs. Admitting is either exactly that number, which
  // shows that a limit is inclusive, or nullopt, which lifts the limit.
  struct Case {
    const char* Limit;
    Bytes File;
    Pkcs12Limits Refusing;
    Pkcs12Limits Admitting;
  };
  const Case cases[] = {
      {"MacIterationLimit", SignerAFile(mac3), limitsWith([](auto& l) { l.MacIterationLimit = 2; }),
       limitsWith([](auto& l) { l.MacIterationLimit = std::nullopt; })},
      {"IndividualKdfIterationLimit", SignerAFile(key3), limitsWith([](auto& l) { l.IndividualKdfIterationLimit = 2; }),
       limitsWith([](auto& l) { l.IndividualKdfIterationLimit = 3; })},
      {"IndividualKdfIterationLimit", SignerAFile(certificates3),
       limitsWith([](auto& l) { l.IndividualKdfIterationLimit = 2; }),
       limitsWith([](auto& l) { l.IndividualKdfIterationLimit = std::nullopt; })},
      {"IndividualKdfIterationLimit", SignerAFile(legacyCertificates3),
       limitsWith([](auto& l) { l.IndividualKdfIterationLimit = 2; }),
       limitsWith([](auto& l) { l.IndividualKdfIterationLimit = 3; })},
      {"TotalKdfIterationLimit", SignerAFile(both2), limitsWith([](auto& l) { l.TotalKdfIterationLimit = 3; }),
       limitsWith([](auto& l) { l.TotalKdfIterationLimit = 4; })},
      {"MaxKeys", twoKeyed, limitsWith([](auto& l) { l.MaxKeys = 1; }), limitsWith([](auto& l) { l.MaxKeys = 2; })},
      {"MaxCertificates", threeCertificates, limitsWith([](auto& l) { l.MaxCertificates = 2; }),
       limitsWith([](auto& l) { l.MaxCertificates = std::nullopt; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    ExpectLimitError(c.File, c.Limit, "secret", c.Refusing);
    // The same file loads once the named limit gives way, so nothing else in it caused the
    // refusal.
    EXPECT_FALSE(LoadedNames(c.File, "secret", c.Admitting).empty());
  }
}

TEST(Pkcs12LoaderTest, LimitsApplyInEveryIntegrityMode) {
  // Without a MAC a failed decryption reads as WrongPassword. A limit error here shows that the
  // limit is checked before decryption is tried.
  Pkcs12Options options = NoMac();
  options.KeyIterations = 3;
  Pkcs12Limits limits;
  limits.IndividualKdfIterationLimit = 2;
  ExpectLimitError(SignerAFile(options), "IndividualKdfIterationLimit", "secret", limits);
}

TEST(Pkcs12LoaderTest, DefaultLimitsAdmitTwoHundredCertificatesAndKeysButNotMore) {
  // With nothing encrypted, files with hundreds of bags stay quick to build, and the derivation
  // limits play no part.
  Pkcs12Options fast;
  fast.KeyEncryption = Pkcs12Encryption::None;
  fast.CertificateEncryption = Pkcs12Encryption::None;
  const auto withCertificates = [&](int count) {
    Pkcs12Builder builder(fast);
    builder.Add(TestPki().SignerA.get(), TestPki().KeyA.get());
    // Starts at 1 because Signer A is already the first certificate: a count of 200 gives one
    // signer and 199 roots.
    for (int i = 1; i < count; ++i) {
      builder.Add(TestPki().Root.get());
    }
    return builder.Build();
  };
  EXPECT_EQ(LoadedNames(withCertificates(200)), Names{"Signer A"});
  ExpectLimitError(withCertificates(201), "MaxCertificates");

  // Every key bag counts, whether or not a certificate goes with it.
  const auto withKeys = [&](int count) {
    Pkcs12Builder builder(fast);
    for (int i = 0; i < count; ++i) {
      // The same pair is added each time. Duplicates are not merged, so 200 additions load as 200
      // certificates.
      builder.Add(TestPki().SignerB.get(), TestPki().KeyB.get());
    }
    return builder.Build();
  };
  // Each key comes with a certificate, so 201 keys also mean 201 certificates. Without lifting
  // MaxCertificates, the refusal could come from either limit.
  Pkcs12Limits admitAllCertificates;
  admitAllCertificates.MaxCertificates = std::nullopt;
  EXPECT_EQ(LoadedNames(withKeys(200), "secret", admitAllCertificates).size(), 200U);
  ExpectLimitError(withKeys(201), "MaxKeys", "secret", admitAllCertificates);
}

TEST(Pkcs12LoaderTest, AHugeDeclaredIterationCountIsRefusedBeforeAnyDerivation) {
  // Deriving 2,000,000,000 iterations would take minutes; the limit answers at once.
  Pkcs12Options key;
  key.DeclaredKeyIterations = 2'000'000'000;
  ExpectLimitError(SignerAFile(key), "IndividualKdfIterationLimit");
  // The password is right in both files, so the refusal comes from the limit, with or without a
  // MAC.
  ExpectLimitError(SignerAFile(NoMac(key)), "IndividualKdfIterationLimit");

  Pkcs12Options certificates;
  certificates.DeclaredCertificateIterations = 2'000'000'000;
  ExpectLimitError(SignerAFile(certificates), "IndividualKdfIterationLimit");
  Pkcs12Options legacyCertificates = certificates;
  legacyCertificates.CertificateEncryption = Pkcs12Encryption::Rc2_40;
  ExpectLimitError(SignerAFile(legacyCertificates), "IndividualKdfIterationLimit");

  // With the individual limit lifted, the default total of 1,000,000 still stops the single count
  // of 2,000,000,000.
  Pkcs12Limits totalOnly;
  totalOnly.IndividualKdfIterationLimit = std::nullopt;
  ExpectLimitError(SignerAFile(key), "TotalKdfIterationLimit", "secret", totalOnly);
}

TEST(Pkcs12LoaderTest, IterationCountsThatCannotBeHonouredAreUnsupported) {
  // Lifting both limits makes sure that the count itself is refused, not its size against a limit.
  Pkcs12Limits unlimited;
  unlimited.IndividualKdfIterationLimit = std::nullopt;
  unlimited.TotalKdfIterationLimit = std::nullopt;
  // Zero and negative counts are meaningless, and 5,000,000,000 does not fit a 32-bit integer, so
  // the values are 64-bit.
  for (const std::int64_t declared : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{5'000'000'000}}) {
    SCOPED_TRACE(declared);
    Pkcs12Options options;
    options.DeclaredKeyIterations = declared;
    // Behind a verified MAC the file is at fault. Without one, the next line expects WrongPassword
    // for the same count, although "secret" is right.
    ExpectUnsupported(SignerAFile(options), "secret", unlimited);
    ExpectWrongPassword(SignerAFile(NoMac(options)), "secret", unlimited);
  }
}

// A matching MAC proves the password, so a later failure must lie in the file. Without a MAC the
// same failure cannot be told from a wrong password, and WrongPassword is the answer even for the
// right one.
TEST(Pkcs12LoaderTest, ADamagedPartIsUnsupportedBehindAMacAndAWrongPasswordWithout) {
  // The declared count no longer matches the one the certificates were encrypted with, so
  // their decryption fails although the password is right.
  Pkcs12Options damaged;
  damaged.DeclaredCertificateIterations = 2;
  ExpectUnsupported(SignerAFile(damaged));
  ExpectWrongPassword(SignerAFile(NoMac(damaged)), "secret");
}

TEST(Pkcs12LoaderTest, UnderstandsTheMacDigestsItSupports) {
  for (const EVP_MD* digest : {EVP_md5(), EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
    SCOPED_TRACE(EVP_MD_get0_name(digest));
    Pkcs12Options options;
    options.MacDigest = digest;
    const Bytes file = SignerAFile(options);
    EXPECT_EQ(LoadedNames(file), Names{"Signer A"});
    // Each digest must also refuse a wrong password; a check that accepted any MAC would pass the
    // line above.
    ExpectWrongPassword(file, "wrong");
  }
}

TEST(Pkcs12LoaderTest, AMacItCannotCheckIsACryptographicError) {
  Pkcs12Options sha224;
  // SHA-224 is not among the digests of the previous test. An unsupported digest must not pass for
  // a wrong password.
  sha224.MacDigest = EVP_sha224();
  Pkcs12Options shortMac;
  shortMac.MacValueLength = 20;
  Pkcs12Options zeroIterations;
  zeroIterations.DeclaredMacIterations = 0;
  Pkcs12Options negativeIterations;
  negativeIterations.DeclaredMacIterations = -1;
  for (const Pkcs12Options& options : {sha224, shortMac, zeroIterations, negativeIterations}) {
    const Bytes file = SignerAFile(options);
    // Neither entry point may turn a MAC it cannot evaluate into a verdict: Load must not report
    // WrongPassword, and OpensWithoutPassword must not answer false.
    EXPECT_THROW(static_cast<void>(Pkcs12Loader::Load(file, "secret")), CryptographicException);
    EXPECT_THROW(static_cast<void>(Pkcs12Loader::OpensWithoutPassword(file)), CryptographicException);
  }
}

TEST(Pkcs12LoaderTest, CertificatesWithoutAKeyAreNotLoaded) {
  // A file with certificates but no key is an error with its own code, not a loaded result with an
  // empty list. Once one key is present, the keyless certificates are simply left out, as the
  // second half shows.
  const Bytes onlyCas = Pkcs12Builder().Add(TestPki().Root.get()).Add(TestPki().Intermediate.get()).Build();
  ExpectKovra([&] { static_cast<void>(Pkcs12Loader::Load(onlyCas, "secret")); }, "ERR_NO_PRIVATE_KEY",
              "The certificate file has no private key.");

  const Bytes withCas = Pkcs12Builder()
                            .Add(TestPki().Root.get())
                            .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                            .Add(TestPki().Intermediate.get())
                            .Build();
  EXPECT_EQ(LoadedNames(withCas), Names{"Signer A"});
}

TEST(Pkcs12LoaderTest, ListsTheLastCertificateBagFirst) {
  // The bags are A, Root, B, and the result is B, A: reversed, with the keyless root dropped.
  EXPECT_EQ(LoadedNames(Pkcs12Builder()
                            .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                            .Add(TestPki().Root.get())
                            .Add(TestPki().SignerB.get(), TestPki().KeyB.get())
                            .Build()),
            (Names{"Signer B", "Signer A"}));
  // Swapping the signers swaps the result, so the order follows the position in the file and not
  // the name or key type.
  EXPECT_EQ(LoadedNames(Pkcs12Builder()
                            .Add(TestPki().SignerB.get(), TestPki().KeyB.get())
                            .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                            .Build()),
            (Names{"Signer A", "Signer B"}));
}

// The whole file, for a caller that wants the keyless certificates too: bag order, each
// certificate with its own key, under the same limits as a load.
TEST(Pkcs12LoaderTest, ReadCertificatesGivesEveryCertificateInBagOrderWithItsKey) {
  const Bytes file = Pkcs12Builder()
                         .Add(TestPki().Root.get())
                         .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                         .Add(TestPki().Intermediate.get())
                         .Build();
  // Pairs of common name and whether a key came along. Unlike Load, ReadCertificates keeps the
  // order of the bags and does not drop keyless entries.
  std::vector<std::pair<std::string, bool>> read;
  for (const auto& certificate : Pkcs12Loader::ReadCertificates(file, "secret")) {
    read.emplace_back(CommonName(*certificate), certificate->HasPrivateKey());
    if (certificate->HasPrivateKey()) {
      EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate->Native()), certificate->PrivateKey()), 1);
    }
  }
  EXPECT_EQ(ERR_peek_error(), 0UL) << "the loader left errors in OpenSSL's queue";
  EXPECT_EQ(read, (std::vector<std::pair<std::string, bool>>{
                      {"Root CA", false}, {"Signer A", true}, {"Intermediate CA", false}}));

  Pkcs12Limits twoCertificates;
  twoCertificates.MaxCertificates = 2;
  // Load reports an exceeded limit as a KovraException with the loader's error as its cause; here
  // the CryptographicException itself reaches the caller.
  EXPECT_THROW(static_cast<void>(Pkcs12Loader::ReadCertificates(file, "secret", twoCertificates)),
               CryptographicException);
  // The queue must be empty after a throw too, not only after success.
  EXPECT_EQ(ERR_peek_error(), 0UL) << "the loader left errors in OpenSSL's queue";
  // An empty SEQUENCE is valid DER but lacks the fields of a PKCS#12 file, so it gets the same
  // message as from Load.
  ExpectKovra([] { static_cast<void>(Pkcs12Loader::ReadCertificates(Bytes{0x30, 0x00}, "secret")); },
              "ERR_INVALID_ARGUMENT", NotPkcs12);
}

TEST(Pkcs12LoaderTest, PairsKeysByTheirPublicKeyWithoutLocalKeyIds) {
  Pkcs12Options options;
  // Without local key ids no bag attribute links a key to its certificate; only a comparison of
  // public keys can pair them.
  options.LocalKeyIds = false;
  EXPECT_EQ(LoadedNames(Pkcs12Builder(options)
                            .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                            .Add(TestPki().SignerB.get(), TestPki().KeyB.get())
                            .Build()),
            (Names{"Signer B", "Signer A"}));
}

TEST(Pkcs12LoaderTest, NonAsciiPasswordsAreTakenAsUnicode) {
  const std::string password = "P\xC3\xA4sswort \xE2\x82\xAC \xF0\x9F\x94\x91";  // "Pässwort € 🔑"
  // 0xE4 followed by "s" is not valid UTF-8. Such a password must count as wrong and not raise a
  // conversion error.
  const std::string latin1 = "P\xE4sswort";
  // PKCS#12's older derivation takes the password as UTF-16, where the last character needs two
  // code units, while PBKDF2 works on the bytes given. The loop covers both.
  for (const Pkcs12Encryption encryption : {Pkcs12Encryption::Aes256Pbkdf2, Pkcs12Encryption::TripleDes}) {
    Pkcs12Options options;
    options.Password = password;
    options.KeyEncryption = encryption;
    const Bytes file = SignerAFile(options);
    EXPECT_EQ(LoadedNames(file, password), Names{"Signer A"});
    ExpectWrongPassword(file, latin1);
    ExpectWrongPassword(SignerAFile(NoMac(options)), latin1);
  }
}

TEST(Pkcs12LoaderTest, LoadsASignedFileWithoutAMac) {
  // The file is signed by Signer B, which replaces the MAC as its integrity protection. The
  // signing certificate is not part of the contents, so only Signer A is loaded.
  const Bytes file = Pkcs12Builder()
                         .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                         .SignWith(TestPki().SignerB.get(), TestPki().KeyB.get())
                         .Build();
  // False because there is no MAC to test, as with an unprotected file. The wrong password below
  // shows up only when decryption fails.
  EXPECT_FALSE(Pkcs12Loader::OpensWithoutPassword(file));
  EXPECT_EQ(LoadedNames(file), Names{"Signer A"});
  ExpectWrongPassword(file, "wrong");
}

TEST(Pkcs12LimitsTest, DefaultsAndTextForm) {
  const Pkcs12Limits defaults = Pkcs12Limits::Default();
  // The text is compared whole, so it also pins each default value and the order of the fields.
  EXPECT_EQ(defaults.ToString(),
            "Pkcs12Limits { MacIterationLimit = 300000, IndividualKdfIterationLimit = 300000, "
            "TotalKdfIterationLimit = 1000000, MaxKeys = 200, MaxCertificates = 200 }");
  Pkcs12Limits unlimitedKeys = defaults;
  unlimitedKeys.MaxKeys = std::nullopt;
  EXPECT_NE(unlimitedKeys, defaults);
  EXPECT_NE(unlimitedKeys.ToString().find("MaxKeys = null"), std::string::npos);
  // Tests that start from a default-constructed Pkcs12Limits and change one field rely on this
  // equality.
  EXPECT_EQ(Pkcs12Limits{}, defaults);
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Certificates
