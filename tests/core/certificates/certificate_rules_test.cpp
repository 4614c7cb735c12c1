/*
 * Checks which rejection CertificateRules gives a certificate and which display names it derives
 * for subject and issuer, using certificates built in memory from a CertificateSpec. The two
 * parameterized suites each turn one table row into a spec, build the certificate and compare a
 * single result, so a new situation is normally a new row. Situations that need more than a spec,
 * such as dates outside the clock's range, a duplicate extension or a damaged key, are made by
 * editing the OpenSSL X509 before a Certificate takes ownership of it. The rule table also fixes
 * precedence: a certificate that breaks several rules must report the earliest one.
 */
#include "core/certificates/certificate_rules.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/runtime/unique_handle.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Core::Certificates {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeCertificate;
using Tests::Fixtures::MakeEcKey;
using Tests::Fixtures::MakeRsaPssKey;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::NameAttributes;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::ToDer;

// Both ends are whole seconds, because certificate times carry no fractions; the boundary rows
// move off them in clock ticks.
const system_clock::time_point NotBefore = std::chrono::sys_days{2024y / 1 / 1} + 8h;
const system_clock::time_point NotAfter = std::chrono::sys_days{2030y / 6 / 30} + 12h;
// Lies strictly inside the period, so a row that leaves Now alone cannot fail on validity.
const system_clock::time_point During = std::chrono::sys_days{2025y / 3 / 15};
// The smallest step the clock can express. A comparison that first cut the time down to whole
// seconds would turn NotAfter + OneTick back into NotAfter and wrongly accept it.
constexpr system_clock::duration OneTick{1};

// A wall-clock time written with an offset from UTC, as the instant it denotes.
system_clock::time_point AtOffset(std::chrono::local_time<system_clock::duration> wallClock,
                                  std::chrono::minutes offset) {
  // The offset is subtracted because local time is UTC plus the offset: 13:00 at +60 minutes is
  // 12:00 UTC, which on 2030-06-30 is exactly NotAfter.
  return system_clock::time_point{wallClock.time_since_epoch() - offset};
}

enum class KeyKind { Rsa, Ec, RsaPss };

EvpPkeyPtr KeyOf(KeyKind kind) {
  switch (kind) {
    case KeyKind::Ec:
      return MakeEcKey();
    case KeyKind::RsaPss:
      return MakeRsaPssKey();
    // Leaves the switch instead of returning, so the final return also serves a value outside the
    // enumerators and each path yields a key.
    case KeyKind::Rsa:
      break;
  }
  return SharedRsaKey();
}

// The defaults describe a certificate that passes: RSA key, private key present, time inside the
// period, no key-usage extension. A row names only what it changes, and a row without Expected
// asserts acceptance.
struct EvaluateCase {
  const char* Name;
  KeyKind Key = KeyKind::Rsa;
  bool WithPrivateKey = true;
  system_clock::time_point Now = During;
  // Text in OpenSSL's extension syntax, such as "critical,digitalSignature". Well-formed usages go
  // here.
  std::optional<std::string> KeyUsage = std::nullopt;
  // The encoded extension value byte for byte, for malformed encodings that the text form cannot
  // produce. No row sets both this and KeyUsage.
  std::optional<std::vector<std::uint8_t>> RawKeyUsage = std::nullopt;
  CertificateRejection Expected = CertificateRejection::None;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const EvaluateCase& c, std::ostream* out) { *out << c.Name; }

class EvaluateTest : public testing::TestWithParam<EvaluateCase> {};

TEST_P(EvaluateTest, GivesTheFirstFailingRule) {
  const EvaluateCase& c = GetParam();
  CertificateSpec spec;
  spec.NotBefore = NotBefore;
  spec.NotAfter = NotAfter;
  spec.KeyUsage = c.KeyUsage;
  spec.RawKeyUsage = c.RawKeyUsage;
  const auto certificate = MakeCertificate(spec, KeyOf(c.Key), c.WithPrivateKey);
  // The second Evaluate call runs only when the comparison fails, as GoogleTest does not evaluate
  // the streamed message otherwise.
  EXPECT_EQ(CertificateRules::Evaluate(*certificate, c.Now), c.Expected)
      << "got " << ToString(CertificateRules::Evaluate(*certificate, c.Now));
}

using R = CertificateRejection;
// Rows that break several rules fix the order: private key, RSA, validity, key usage.
// NoKeyExpiredEcIsNoPrivateKey breaks all four and must report the first. Both ends of the period
// are inclusive. A key usage that parses but lacks nonRepudiation, even an empty bit string, gives
// KeyUsageWithoutNonRepudiation; a value of the wrong type or with bad lengths gives Unreadable.
// KeyUsageTruncated, for example, declares five content bytes and holds one. A certificate without
// the extension is accepted.
INSTANTIATE_TEST_SUITE_P(
    Rules, EvaluateTest,
    testing::Values(
        EvaluateCase{.Name = "RsaWithKeyValidNow"},
        EvaluateCase{.Name = "NoKeyExpiredEcIsNoPrivateKey",
                     .Key = KeyKind::Ec,
                     .WithPrivateKey = false,
                     .Now = NotAfter + 24h,
                     .KeyUsage = "digitalSignature",
                     .Expected = R::NoPrivateKey},
        EvaluateCase{.Name = "EcWithKey", .Key = KeyKind::Ec, .Expected = R::NotRsa},
        EvaluateCase{.Name = "ExpiredEcIsNotRsa", .Key = KeyKind::Ec, .Now = NotAfter + 24h, .Expected = R::NotRsa},
        EvaluateCase{.Name = "RsaPssIdentifier", .Key = KeyKind::RsaPss, .Expected = R::NotRsa},
        EvaluateCase{.Name = "ExactlyNotBefore", .Now = NotBefore},
        EvaluateCase{.Name = "OneTickBeforeNotBefore", .Now = NotBefore - OneTick, .Expected = R::NotValidNow},
        EvaluateCase{.Name = "ExactlyNotAfter", .Now = NotAfter},
        EvaluateCase{.Name = "OneTickAfterNotAfter", .Now = NotAfter + OneTick, .Expected = R::NotValidNow},
        EvaluateCase{.Name = "HalfASecondAfterNotAfter", .Now = NotAfter + 500ms, .Expected = R::NotValidNow},
        EvaluateCase{.Name = "NotAfterGivenAtPlusOneHour",
                     .Now = AtOffset(std::chrono::local_days{2030y / 6 / 30} + 13h, 60min)},
        EvaluateCase{.Name = "TickAfterNotAfterGivenAtPlusOneHour",
                     .Now = AtOffset(std::chrono::local_days{2030y / 6 / 30} + 13h + OneTick, 60min),
                     .Expected = R::NotValidNow},
        EvaluateCase{.Name = "ExpiredWithoutNonRepudiationIsNotValidNow",
                     .Now = NotAfter + 1s,
                     .KeyUsage = "digitalSignature",
                     .Expected = R::NotValidNow},
        EvaluateCase{.Name = "DigitalSignatureOnly",
                     .KeyUsage = "critical,digitalSignature",
                     .Expected = R::KeyUsageWithoutNonRepudiation},
        EvaluateCase{.Name = "CertificateSigningOnly",
                     .KeyUsage = "keyCertSign,cRLSign",
                     .Expected = R::KeyUsageWithoutNonRepudiation},
        EvaluateCase{.Name = "DigitalSignatureAndNonRepudiation",
                     .KeyUsage = "critical,digitalSignature,nonRepudiation"},
        EvaluateCase{.Name = "NonRepudiationAloneNotCritical", .KeyUsage = "nonRepudiation"},
        EvaluateCase{.Name = "EmptyKeyUsageBitString",
                     .RawKeyUsage = std::vector<std::uint8_t>{0x03, 0x01, 0x00},
                     .Expected = R::KeyUsageWithoutNonRepudiation},
        EvaluateCase{.Name = "KeyUsageIsAnOctetString",
                     .RawKeyUsage = std::vector<std::uint8_t>{0x04, 0x01, 0x40},
                     .Expected = R::Unreadable},
        EvaluateCase{.Name = "KeyUsageWithEightUnusedBits",
                     .RawKeyUsage = std::vector<std::uint8_t>{0x03, 0x02, 0x08, 0x40},
                     .Expected = R::Unreadable},
        EvaluateCase{.Name = "KeyUsageWithTrailingBytes",
                     .RawKeyUsage = std::vector<std::uint8_t>{0x03, 0x02, 0x06, 0x40, 0x00},
                     .Expected = R::Unreadable},
        EvaluateCase{.Name = "KeyUsageTruncated",
                     .RawKeyUsage = std::vector<std::uint8_t>{0x03, 0x05, 0x06},
                     .Expected = R::Unreadable}),
    [](const testing::TestParamInfo<EvaluateCase>& param) { return std::string(param.param.Name); });

// 9999-12-31 is the usual "never expires", and a period may start before 1677: both lie
// beyond what the clock's nanoseconds reach, and are still compared exactly.
TEST(CertificateRulesTest, APeriodBeyondTheClocksRangeIsComparedExactly) {
  struct Case {
    const char* NotBefore;
    const char* NotAfter;
    CertificateRejection Expected;
  };
  // During is in 2025: the first two periods contain it, the third ends in 1601 and the fourth
  // starts in 9999. A bound that wrapped around on conversion to the clock's type could land on
  // the wrong side of it.
  const Case cases[] = {
      {"20240101000000Z", "99991231235959Z", CertificateRejection::None},
      {"16000101000000Z", "99991231235959Z", CertificateRejection::None},
      {"16000101000000Z", "16010101000000Z", CertificateRejection::NotValidNow},
      {"99990101000000Z", "99991231235959Z", CertificateRejection::NotValidNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.NotBefore) + " to " + c.NotAfter);
    const auto key = SharedRsaKey();
    X509Ptr x509 = MakeX509(CertificateSpec{}, key.get());
    // Pairing each text with its setter sends both bounds through the same parsing and checks.
    for (const auto& [text, set] :
         {std::pair{c.NotBefore, &X509_set1_notBefore}, std::pair{c.NotAfter, &X509_set1_notAfter}}) {
      // The set1 functions copy the time, so this handle still owns its object and frees it at the
      // end of each round.
      const Runtime::UniqueHandle<ASN1_TIME, ASN1_TIME_free> time(ASN1_TIME_new());
      // Picks the encoding that X.509 prescribes: UTCTime for the years 1950 to 2049,
      // GeneralizedTime outside them. The first row therefore mixes both forms.
      ASSERT_EQ(ASN1_TIME_set_string_X509(time.get(), text), 1);
      ASSERT_EQ(set(x509.get(), time.get()), 1);
    }
    // The certificate is not signed again after its dates change; the expected results rest on the
    // dates alone.
    const Certificate certificate(std::move(x509), SharedRsaKey());
    EXPECT_EQ(CertificateRules::Evaluate(certificate, During), c.Expected);
  }
}

TEST(CertificateRulesTest, PssCertificateNamesThePssAlgorithmForItsRsaKey) {
  // What makes the RsaPssIdentifier case above meaningful: the key is RSA material, only
  // the algorithm identifier differs.
  const auto certificate = MakeCertificate(CertificateSpec{}, MakeRsaPssKey());
  ASN1_OBJECT* algorithm = nullptr;
  // The algorithm is returned as a pointer into the certificate, so it must not be freed and is
  // valid only while the certificate lives. The null arguments skip the outputs not needed here.
  ASSERT_EQ(X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate->Native())),
            1);
  EXPECT_EQ(OBJ_obj2nid(algorithm), NID_rsassaPss);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate->Native())), 2048);
}

TEST(CertificateRulesTest, DisposedCertificateIsUnreadable) {
  auto certificate = MakeCertificate(CertificateSpec{}, SharedRsaKey());
  // The object outlives its disposal, and Evaluate must still return a verdict for it; an
  // exception would fail the test.
  certificate->Dispose();
  EXPECT_EQ(CertificateRules::Evaluate(*certificate, system_clock::now()), CertificateRejection::Unreadable);
}

// The first extension lacks nonRepudiation and must decide. Merging both extensions or taking the
// last would accept the certificate. OpenSSL's X509_get_ext_d2i does not help when called with a
// null index, since it then reports a duplicate as a failure.
TEST(CertificateRulesTest, OnlyTheFirstKeyUsageExtensionCounts) {
  const EvpPkeyPtr key = SharedRsaKey();
  CertificateSpec spec;
  spec.KeyUsage = "digitalSignature";
  X509Ptr x509 = MakeX509(spec, key.get());
  // A second key-usage extension that would allow non-repudiation.
  X509_EXTENSION* second = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, "nonRepudiation");
  ASSERT_NE(second, nullptr);
  // Position -1 appends, which keeps the digitalSignature extension first. The call stores a copy,
  // so the original is still freed below.
  ASSERT_EQ(X509_add_ext(x509.get(), second, -1), 1);
  X509_EXTENSION_free(second);
  // The extension list is part of the signed data, so the signature has to be made anew after the
  // change.
  ASSERT_GT(X509_sign(x509.get(), key.get(), EVP_sha256()), 0);

  const Certificate certificate(std::move(x509), SharedRsaKey());
  // The spec sets no dates, so the fixture's default period must contain the present; otherwise
  // NotValidNow would come before the key-usage verdict.
  EXPECT_EQ(CertificateRules::Evaluate(certificate, system_clock::now()),
            CertificateRejection::KeyUsageWithoutNonRepudiation);
}

TEST(CertificateRulesTest, RsaKeyThatCannotBeReadIsUnreadable) {
  const EvpPkeyPtr key = SharedRsaKey();
  X509Ptr x509 = MakeX509(CertificateSpec{}, key.get());
  // Keep the rsaEncryption identifier but replace the key by bytes that are no RSA key.
  auto* junk = static_cast<unsigned char*>(OPENSSL_malloc(3));
  ASSERT_NE(junk, nullptr);
  std::memcpy(junk, "\x01\x02\x03", 3);
  // On success the key structure takes ownership of junk, which is why it comes from
  // OPENSSL_malloc and is not freed here.
  ASSERT_EQ(X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(x509.get()), OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL,
                                   nullptr, junk, 3),
            1);
  ASSERT_GT(X509_sign(x509.get(), key.get(), EVP_sha256()), 0);
  // Encoding and parsing again gives an object whose key can only come from the three bytes, not
  // from a key decoded earlier and kept in memory.
  const std::vector<std::uint8_t> der = ToDer(x509.get());
  // d2i_X509 advances the pointer it is given, so it gets a copy instead of the buffer's own
  // start.
  const unsigned char* cursor = der.data();
  X509Ptr reparsed(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // Parsing succeeds although the key is useless; the failure appears only when the key is asked
  // for.
  ASSERT_NE(reparsed, nullptr);

  // A private key is supplied so that NoPrivateKey cannot be reported first.
  const Certificate certificate(std::move(reparsed), SharedRsaKey());
  EXPECT_EQ(CertificateRules::Evaluate(certificate, system_clock::now()), CertificateRejection::Unreadable);
}

TEST(CertificateRulesTest, RejectionNamesAreTheEnumeratorNames) {
  EXPECT_EQ(ToString(CertificateRejection::None), "None");
  EXPECT_EQ(ToString(CertificateRejection::NoPrivateKey), "NoPrivateKey");
  EXPECT_EQ(ToString(CertificateRejection::NotRsa), "NotRsa");
  EXPECT_EQ(ToString(CertificateRejection::NotValidNow), "NotValidNow");
  EXPECT_EQ(ToString(CertificateRejection::KeyUsageWithoutNonRepudiation), "KeyUsageWithoutNonRepudiation");
  EXPECT_EQ(ToString(CertificateRejection::Unreadable), "Unreadable");
  // A value outside the enumerators is written as its number.
  EXPECT_EQ(ToString(static_cast<CertificateRejection>(9)), "9");
}

struct DisplayNameCase {
  const char* Name;
  NameAttributes Subject;
  std::vector<std::string> AltEmails;
  std::string Expected;
};

void PrintTo(const DisplayNameCase& c, std::ostream* out) { *out << c.Name; }

class SubjectDisplayNameTest : public testing::TestWithParam<DisplayNameCase> {};

TEST_P(SubjectDisplayNameTest, NamesTheHolder) {
  const DisplayNameCase& c = GetParam();
  CertificateSpec spec;
  spec.Subject = c.Subject;
  spec.SubjectAltEmails = c.AltEmails;
  // The issuer side must not leak into the subject's name.
  spec.IssuerAltEmails = {"issuer@example.pt"};
  // Evaluate would refuse this EC certificate, but naming the holder does not depend on the rules.
  const auto certificate = MakeCertificate(spec, MakeEcKey());
  EXPECT_EQ(CertificateRules::SubjectDisplayName(*certificate), c.Expected);
}

// The last common name wins, then the unit, then the first organization. An organization standing
// alone is not used directly: the first alternative e-mail is, or else the whole name,
// "O=Zentravo". A blank common name does not fall through to the organization either; it gives the
// whole name, last attribute first, so C, O, CN is written as CN, O, C. Control and bidi
// characters become U+FFFD, one for one.
INSTANTIATE_TEST_SUITE_P(
    Names, SubjectDisplayNameTest,
    testing::Values(
        DisplayNameCase{"CommonNameWins", {{"C", "PT"}, {"O", "Zentravo"}, {"CN", "Ana Sousa"}}, {}, "Ana Sousa"},
        DisplayNameCase{
            "LastCommonNameInEncodedOrder", {{"CN", "Primeiro"}, {"O", "Zentravo"}, {"CN", "Último"}}, {}, "Último"},
        DisplayNameCase{"OrganizationWithoutCommonName", {{"C", "PT"}, {"O", "Zentravo"}}, {}, "Zentravo"},
        DisplayNameCase{
            "UnitBeforeOrganization", {{"C", "PT"}, {"O", "Zentravo"}, {"OU", "Assinaturas"}}, {}, "Assinaturas"},
        DisplayNameCase{
            "FirstOrganizationInEncodedOrder", {{"C", "PT"}, {"O", "Primeira"}, {"O", "Segunda"}}, {}, "Primeira"},
        DisplayNameCase{
            "EmailAttributeAfterOrganization", {{"C", "PT"}, {"emailAddress", "ana@example.pt"}}, {}, "ana@example.pt"},
        DisplayNameCase{"LastOtherAttribute", {{"C", "PT"}, {"L", "Lisboa"}}, {}, "Lisboa"},
        DisplayNameCase{"OnlyOrganizationWithoutEmailName", {{"O", "Zentravo"}}, {}, "O=Zentravo"},
        DisplayNameCase{"OnlyOrganizationWithEmailName",
                        {{"O", "Zentravo"}},
                        {"ana@example.pt", "outro@example.pt"},
                        "ana@example.pt"},
        DisplayNameCase{"EmptyNameWithEmailName", {}, {"ana@example.pt"}, "ana@example.pt"},
        DisplayNameCase{"EmptyNameWithoutEmailName", {}, {}, ""},
        DisplayNameCase{
            "SpacesOnlyCommonName", {{"C", "PT"}, {"O", "Zentravo"}, {"CN", "   "}}, {}, "CN=   , O=Zentravo, C=PT"},
        DisplayNameCase{"UnicodeSpacesOnlyCommonName", {{"CN", "\u3000\u00A0\t"}}, {}, "CN=\u3000\u00A0\uFFFD"},
        DisplayNameCase{"ShortTypeNamesOfTheWholeName",
                        {{"emailAddress", "ana@example.pt"}, {"ST", "Lisboa"}, {"OU", "Equipa"}, {"CN", " "}},
                        {},
                        "CN= , OU=Equipa, S=Lisboa, E=ana@example.pt"},
        DisplayNameCase{"ValuesAreNotEscaped", {{"CN", "Sousa, Ana \"A+B\""}}, {}, "Sousa, Ana \"A+B\""},
        DisplayNameCase{"ControlCharacterReplaced", {{"CN", "Ana\x01Sousa"}}, {}, "Ana\uFFFDSousa"},
        DisplayNameCase{"BidiOverrideReplaced", {{"CN", "Ana\u202ESousa"}}, {}, "Ana\uFFFDSousa"}),
    [](const testing::TestParamInfo<DisplayNameCase>& param) { return std::string(param.param.Name); });

// Issues a leaf from a throwaway CA, so the leaf's issuer name is issuerName. The CA and its key
// are freed on return; only the leaf survives.
std::unique_ptr<Certificate> IssuedBy(const NameAttributes& issuerName, const std::vector<std::string>& leafSan,
                                      const std::vector<std::string>& leafIan) {
  const EvpPkeyPtr caKey = MakeEcKey();
  CertificateSpec caSpec;
  caSpec.Subject = issuerName;
  caSpec.IsCa = true;
  // A decoy: the CA's own alternative name must never appear as the leaf's issuer name.
  caSpec.SubjectAltEmails = {"ca-own@example.pt"};
  const X509Ptr ca = MakeX509(caSpec, caKey.get());

  CertificateSpec leafSpec;
  leafSpec.Subject = {{"CN", "Ana Sousa"}};
  leafSpec.SubjectAltEmails = leafSan;
  leafSpec.IssuerAltEmails = leafIan;
  const EvpPkeyPtr leafKey = SharedRsaKey();
  // The Certificate needs a key handle it can own, while leafKey is only borrowed for building the
  // leaf.
  return std::make_unique<Certificate>(MakeX509(leafSpec, leafKey.get(), ca.get(), caKey.get()), SharedRsaKey());
}

TEST(CertificateRulesTest, IssuerDisplayNameUsesTheIssuerNameAndIssuerAlternativeName) {
  // The certificate is a temporary that lives until the end of the full expression, so
  // dereferencing it inside the call is valid.
  EXPECT_EQ(CertificateRules::IssuerDisplayName(*IssuedBy({{"C", "PT"}, {"O", "Zentravo CA"}}, {}, {})), "Zentravo CA");
  EXPECT_EQ(CertificateRules::IssuerDisplayName(*IssuedBy({{"CN", "Zentravo Raiz"}}, {}, {})), "Zentravo Raiz");
  // Without a usable name attribute: the leaf's issuer alternative name, never its subject's.
  EXPECT_EQ(CertificateRules::IssuerDisplayName(*IssuedBy({{"O", "CA"}}, {"ana@example.pt"}, {"ca@example.pt"})),
            "ca@example.pt");
  // Only the subject's e-mail is present, and it must not be used, so the whole issuer name is the
  // last resort.
  EXPECT_EQ(CertificateRules::IssuerDisplayName(*IssuedBy({{"O", "CA"}}, {"ana@example.pt"}, {})), "O=CA");
}

TEST(X509StoreCertificateSourceTest, YieldsNoCertificatesEveryTime) {
  const X509StoreCertificateSource source;
  // Calling through the interface, and twice, also catches a source that behaves differently on a
  // later call.
  const ICertificateSource& asSource = source;
  EXPECT_TRUE(asSource.GetCertificates().empty());
  EXPECT_TRUE(asSource.GetCertificates().empty());
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Certificates
