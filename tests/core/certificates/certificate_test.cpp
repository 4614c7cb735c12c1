/*
 * Checks how a certificate object joins an X509 to an optional private key, and what is left of it
 * after Dispose or a move. Most certificates come from one helper that fixes the subject and
 * varies the serial number, which puts both parts that equality looks at under the tests' control.
 * Encodings leave through Der and return through FromDer, which never brings a key along. Once
 * disposed, an object throws when asked for its handle, keys or encoding, but still answers
 * IsDisposed, ToString, comparison and another Dispose.
 */
#include "core/certificates/certificate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/runtime/errors.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Core::Certificates {
namespace {

using Runtime::ArgumentNullException;
using Runtime::CryptographicException;
using Runtime::ObjectDisposedException;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeCertificate;
using Tests::Fixtures::MakeEcKey;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::ToDer;

// The tests name no separate issuer, so this subject becomes the issuer too, and certificates with
// an equal serial compare as equal.
CertificateSpec SpecWithSerial(std::uint64_t serial) {
  CertificateSpec spec;
  spec.Subject = {{"C", "PT"}, {"O", "Zentravo Testes"}, {"CN", "Ana Sousa"}};
  spec.Serial = serial;
  return spec;
}

TEST(CertificateTest, ConstructorRefusesAMissingCertificate) {
  try {
    Certificate certificate(nullptr);
    FAIL() << "no exception";
  } catch (const ArgumentNullException& error) {
    EXPECT_EQ(error.ParamName(), "certificate");
  }
}

TEST(CertificateTest, FromDerRoundTripsTheEncodingWithoutAKey) {
  const auto original = MakeCertificate(SpecWithSerial(41), SharedRsaKey());
  const std::vector<std::uint8_t> der = original->Der();
  // Der must give exactly the bytes that OpenSSL encodes from the native handle.
  EXPECT_EQ(der, ToDer(original->Native()));

  const auto parsed = Certificate::FromDer(der);
  EXPECT_EQ(parsed->Der(), der);
  EXPECT_FALSE(parsed->HasPrivateKey());
  // A certificate without a key answers null here and does not throw; throwing is kept for the
  // disposed state.
  EXPECT_EQ(parsed->PrivateKey(), nullptr);
  EXPECT_EQ(parsed->SharePrivateKey(), nullptr);
  // The original has a private key and the parsed one has none, and they are still equal: the key
  // plays no part in the comparison.
  EXPECT_EQ(*parsed, *original);
  EXPECT_EQ(parsed->ToString(), original->ToString());
}

TEST(CertificateTest, FromDerRefusesWhatIsNotExactlyOneCertificate) {
  const std::vector<std::uint8_t> der = MakeCertificate(SpecWithSerial(42), SharedRsaKey())->Der();
  std::vector<std::uint8_t> trailing = der;
  trailing.push_back(0);
  // One byte too many and one byte too few are the closest misses, so the parser has to check both
  // that the structure is complete and that nothing follows it.
  const std::vector<std::uint8_t> truncated(der.begin(), der.end() - 1);
  const std::vector<std::uint8_t> garbage{0x30, 0x03, 0x02, 0x01, 0x01};
  for (const auto& input : {trailing, truncated, garbage, std::vector<std::uint8_t>{}}) {
    EXPECT_THROW((void)Certificate::FromDer(input), CryptographicException) << input.size();
  }
}

TEST(CertificateTest, EveryUseAfterDisposeRaisesObjectDisposed) {
  auto certificate = MakeCertificate(SpecWithSerial(43), SharedRsaKey());
  certificate->Dispose();
  EXPECT_TRUE(certificate->IsDisposed());
  // Even HasPrivateKey throws instead of answering false, so code that may meet a disposed
  // certificate has to ask IsDisposed first.
  const std::vector<std::function<void()>> uses{
      [&] { (void)certificate->Native(); },     [&] { (void)certificate->HasPrivateKey(); },
      [&] { (void)certificate->PrivateKey(); }, [&] { (void)certificate->SharePrivateKey(); },
      [&] { (void)certificate->Der(); },
  };
  for (std::size_t i = 0; i < uses.size(); ++i) {
    EXPECT_THROW(uses[i](), ObjectDisposedException) << "use " << i;
  }
  EXPECT_EQ(certificate->ToString(), "Certificate { disposed }");
  certificate->Dispose();  // a second dispose is harmless
  EXPECT_TRUE(certificate->IsDisposed());
}

TEST(CertificateTest, EqualityIsByIssuerNameAndSerialNumber) {
  // Same issuer (self-signed with the same subject) and serial, different keys: equal.
  const auto rsa = MakeCertificate(SpecWithSerial(7), SharedRsaKey());
  const auto ec = MakeCertificate(SpecWithSerial(7), MakeEcKey());
  EXPECT_TRUE(*rsa == *ec);

  const auto otherSerial = MakeCertificate(SpecWithSerial(8), SharedRsaKey());
  EXPECT_FALSE(*rsa == *otherSerial);

  CertificateSpec otherIssuer = SpecWithSerial(7);
  // Only the name changes while the serial stays 7. On a self-signed certificate a new subject is
  // also a new issuer, so the two must differ.
  otherIssuer.Subject = {{"CN", "Outra Pessoa"}};
  EXPECT_FALSE(*rsa == *MakeCertificate(otherIssuer, SharedRsaKey()));

  // A disposed certificate equals only itself.
  auto disposed = MakeCertificate(SpecWithSerial(7), SharedRsaKey());
  disposed->Dispose();
  // Both orders are tried, because the operator has to notice a disposed operand on either side.
  EXPECT_FALSE(*disposed == *rsa);
  EXPECT_FALSE(*rsa == *disposed);
  // This has to succeed by identity, since a disposed certificate no longer gives access to the
  // name and serial number.
  EXPECT_TRUE(*disposed == *disposed);
}

TEST(CertificateTest, SharedPrivateKeyOutlivesTheCertificate) {
  const EvpPkeyPtr key = MakeEcKey();
  auto certificate = MakeCertificate(SpecWithSerial(44), key);
  ASSERT_TRUE(certificate->HasPrivateKey());
  // The certificate keeps a reference to the very key it was made with, so the pointers are equal
  // and not merely the key values.
  EXPECT_EQ(certificate->PrivateKey(), key.get());

  // PrivateKey lends a raw pointer, whereas SharePrivateKey returns an owning one to the same key.
  // Only the latter may be kept past Dispose.
  EvpPkeyPtr shared = certificate->SharePrivateKey();
  ASSERT_EQ(shared.get(), key.get());
  certificate->Dispose();
  // The reference taken before is still a usable key.
  EXPECT_EQ(EVP_PKEY_get_bits(shared.get()), 256);

  // The key still signs the certificate here but is not attached to the object.
  const auto withoutKey = MakeCertificate(SpecWithSerial(45), key, /*withPrivateKey=*/false);
  EXPECT_FALSE(withoutKey->HasPrivateKey());
  EXPECT_EQ(withoutKey->SharePrivateKey(), nullptr);
}

TEST(CertificateTest, MovedFromCertificateIsDisposed) {
  auto certificate = MakeCertificate(SpecWithSerial(46), SharedRsaKey());
  Certificate moved = std::move(*certificate);
  // A move leaves the source in the disposed state, so later use of it throws instead of working
  // on a null handle.
  EXPECT_TRUE(certificate->IsDisposed());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_TRUE(moved.HasPrivateKey());
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Certificates
