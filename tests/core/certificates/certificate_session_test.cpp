/*
 * Tests the registry of certificates that a session holds: what it takes over, what it leaves with
 * the caller, and which identifiers it answers to. The fixture gives each test a new session and
 * one key, and its helpers make certificates from serial numbers. Add receives the caller's
 * pointer by reference, so the pointer tells afterwards who owns the object: it is null once the
 * session has taken or disposed of it, and still set when the call threw. The identifier that Add
 * returns is then the key for TryGet. The final test leaves the session aside and checks the
 * record type alone.
 */
#include "core/certificates/certificate_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Core::Certificates {
namespace {

using Protocol::KovraException;
using Runtime::ArgumentNullException;
using Runtime::ObjectDisposedException;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeCertificate;
using Tests::Fixtures::MakeEcKey;

// Certificates for the session differ by serial number and share one quick EC key: the
// session looks only at their encoding, and hundreds of them are needed. ECDSA signatures
// are randomised, so two certificates made from the same spec differ: a second object of
// the same certificate is made with SameAs.
class CertificateSessionTest : public testing::Test {
 protected:
  // The serial goes into the name as well as the number: 7 gives CN=Titular 7 with serial number
  // 7. The certificate carries the fixture's key, which the later HasPrivateKey checks rely on.
  std::unique_ptr<Certificate> NewCertificate(std::uint64_t serial) const {
    CertificateSpec spec;
    spec.Subject = {{"CN", "Titular " + std::to_string(serial)}};
    spec.Serial = serial;
    return MakeCertificate(spec, key_);
  }

  // A second object holding the same certificate, as a second load of the same file gives.
  static std::unique_ptr<Certificate> SameAs(const Certificate& certificate) {
    // X509_dup gives a separate X509 with the same encoding, signature included, while the private
    // key is shared by reference. Disposing of either object must therefore leave the other
    // usable.
    return std::make_unique<Certificate>(X509Ptr(X509_dup(certificate.Native())), certificate.SharePrivateKey());
  }

  // Add needs a named pointer that it can empty, so the certificate is held in a local first. If
  // Add throws, that local destroys the certificate on the way out.
  std::string AddNew(std::uint64_t serial, CertificateOrigin origin = CertificateOrigin::File) {
    auto certificate = NewCertificate(serial);
    return session_.Add(certificate, origin);
  }

  EvpPkeyPtr key_ = MakeEcKey();
  CertificateSession session_;
};

TEST_F(CertificateSessionTest, RegisteredCertificateIsFoundUnderItsId) {
  auto certificate = NewCertificate(1);
  // The address has to be read before Add, which leaves the pointer null. Comparing it later shows
  // that the session holds this very object and not a copy.
  const Certificate* added = certificate.get();
  const std::string id = session_.Add(certificate, CertificateOrigin::File);
  EXPECT_EQ(certificate, nullptr) << "the session takes the certificate";

  const auto found = session_.TryGet(id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Id(), id);
  EXPECT_EQ(&found->Certificate(), added);
  EXPECT_EQ(found->Origin(), CertificateOrigin::File);
  EXPECT_TRUE(found->Certificate().HasPrivateKey());
}

TEST_F(CertificateSessionTest, SameCertificateFromTheSameOriginKeepsItsIdAndTheNewObjectIsDisposed) {
  auto first = NewCertificate(1);
  // The copy has to be made first, because the next Add empties the pointer it is copied from.
  auto second = SameAs(*first);
  const std::string firstId = session_.Add(first, CertificateOrigin::File);
  EXPECT_EQ(session_.Add(second, CertificateOrigin::File), firstId);
  EXPECT_EQ(second, nullptr) << "the duplicate is disposed, not left with the caller";

  const auto found = session_.TryGet(firstId);
  ASSERT_TRUE(found.has_value());
  // The object registered first is the one that stays. Disposing of the duplicate must not reach
  // it, even though the two share a private key.
  EXPECT_FALSE(found->Certificate().IsDisposed());
  EXPECT_TRUE(found->Certificate().HasPrivateKey());
}

TEST_F(CertificateSessionTest, SameCertificateFromStoreAndFileGetsTwoIds) {
  auto fromStore = NewCertificate(1);
  auto fromFile = SameAs(*fromStore);
  const std::string storeId = session_.Add(fromStore, CertificateOrigin::Store);
  const std::string fileId = session_.Add(fromFile, CertificateOrigin::File);
  // The origin is part of what makes a registration distinct, so an identical encoding from
  // another origin is a second entry and not a duplicate.
  EXPECT_NE(storeId, fileId);
  EXPECT_EQ(session_.TryGet(storeId)->Origin(), CertificateOrigin::Store);
  EXPECT_EQ(session_.TryGet(fileId)->Origin(), CertificateOrigin::File);
}

TEST_F(CertificateSessionTest, HoldsAtMost256DistinctCertificates) {
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<Certificate>> copies;
  for (std::uint64_t serial = 1; serial <= CertificateSession::MaxCertificates; ++serial) {
    auto certificate = NewCertificate(serial);
    // These copies are kept for the retries below; after Add there would be nothing left to copy
    // from.
    copies.push_back(SameAs(*certificate));
    ids.push_back(session_.Add(certificate, CertificateOrigin::File));
  }
  // The set drops repeated values, so a size of 256 proves that all the identifiers differ. It
  // also pins the constant, because the loop above ran up to MaxCertificates.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 256U);

  // Serial 1000 lies outside the registered range of 1 to 256, so this certificate is certainly
  // new to the session.
  auto oneTooMany = NewCertificate(1000);
  try {
    (void)session_.Add(oneTooMany, CertificateOrigin::File);
    FAIL() << "no exception";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
    EXPECT_EQ(error.Message(), "Too many certificates in this session.");
  }
  ASSERT_NE(oneTooMany, nullptr) << "a refused certificate stays with the caller";
  EXPECT_TRUE(oneTooMany->HasPrivateKey());
  // A refused Add must not make room by disposing of an earlier entry; the oldest one is still
  // there and usable.
  EXPECT_FALSE(session_.TryGet(ids.front()).value().Certificate().IsDisposed());

  // The same certificate from the other origin is a new registration, refused as well.
  EXPECT_THROW((void)session_.Add(copies.front(), CertificateOrigin::Store), KovraException);
  // The refusal has to leave this pointer set, because the same object is offered again below with
  // its original origin.
  ASSERT_NE(copies.front(), nullptr);
  // Re-registering certificates already held still answers with their identifiers.
  EXPECT_EQ(session_.Add(copies.front(), CertificateOrigin::File), ids.front());
  // The session is still full here, so a known certificate has to be recognised before the
  // capacity is checked; in the opposite order this call would throw.
  EXPECT_EQ(session_.Add(copies.back(), CertificateOrigin::File), ids.back());
}

TEST_F(CertificateSessionTest, IdsAreTwentyTwoCharactersOfUrlSafeBase64) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = CertificateSession::NewId();
    // Base64 carries 6 bits per character, so 22 characters without padding are what 16 bytes
    // need: 128 / 6, rounded up.
    ASSERT_EQ(id.size(), 22U) << id;
    for (const char c : id) {
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can hold.
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000U);
  // Add must hand out identifiers of the same length as the ones NewId draws directly.
  EXPECT_THAT(AddNew(1), testing::SizeIs(22));
}

TEST_F(CertificateSessionTest, TryGetIsCaseSensitiveAndFindsNothingUnknown) {
  std::string id;
  // Draw until the identifier has a letter whose case can be flipped.
  std::size_t letter = std::string::npos;
  // An identifier of digits, '-' and '_' alone is possible though very unlikely; the loop then
  // registers the next serial and looks again.
  for (std::uint64_t serial = 1; letter == std::string::npos; ++serial) {
    id = AddNew(serial);
    letter = id.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  }
  std::string flipped = id;
  const auto c = static_cast<unsigned char>(flipped[letter]);
  // Exactly one letter changes case, so a lookup that ignored case would still find the entry.
  flipped[letter] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));

  EXPECT_TRUE(session_.TryGet(id).has_value());
  EXPECT_FALSE(session_.TryGet(flipped).has_value());
  // A missing, empty or unregistered identifier gives an empty optional and no exception.
  EXPECT_FALSE(session_.TryGet(std::nullopt).has_value());
  EXPECT_FALSE(session_.TryGet(std::string()).has_value());
  EXPECT_FALSE(session_.TryGet(CertificateSession::NewId()).has_value());
}

TEST_F(CertificateSessionTest, DisposeDisposesEveryCertificateOnce) {
  const std::string storeId = AddNew(1, CertificateOrigin::Store);
  const std::string fileId = AddNew(2, CertificateOrigin::File);
  // The record has to be fetched before Dispose, because TryGet finds nothing afterwards. It holds
  // its own reference to the certificate object and so keeps that object alive.
  const SessionCertificate kept = session_.TryGet(fileId).value();

  session_.Dispose();
  EXPECT_FALSE(session_.TryGet(storeId).has_value());
  EXPECT_FALSE(session_.TryGet(fileId).has_value());
  // A record kept from before sees a disposed certificate, never freed memory.
  EXPECT_TRUE(kept.Certificate().IsDisposed());
  EXPECT_THROW((void)kept.Certificate().PrivateKey(), ObjectDisposedException);

  // A second Dispose must be accepted and change nothing.
  session_.Dispose();
  EXPECT_FALSE(session_.TryGet(fileId).has_value());
}

TEST_F(CertificateSessionTest, AddAfterDisposeLeavesTheCertificateWithTheCaller) {
  session_.Dispose();
  auto certificate = NewCertificate(1);
  // The disposed state has to be noticed before the certificate is taken over, otherwise the
  // caller would lose it to a session that can no longer hold it.
  EXPECT_THROW((void)session_.Add(certificate, CertificateOrigin::File), ObjectDisposedException);
  ASSERT_NE(certificate, nullptr);
  EXPECT_TRUE(certificate->HasPrivateKey());
}

TEST_F(CertificateSessionTest, AddRefusesANullCertificate) {
  std::unique_ptr<Certificate> none;
  try {
    (void)session_.Add(none, CertificateOrigin::File);
    FAIL() << "no exception";
  } catch (const ArgumentNullException& error) {
    EXPECT_EQ(error.ParamName(), "certificate");
  }
}

TEST_F(CertificateSessionTest, ConcurrentRegistrationsOfTheSameCertificatesAgreeOnTheirIds) {
  // Eight threads each add the same 16 certificates, 128 calls in all. Whichever thread comes
  // first with a certificate registers it, and the others must receive that identifier while their
  // copy is disposed of.
  constexpr int threadCount = 8;
  constexpr std::uint64_t certificateCount = 16;
  std::vector<std::unique_ptr<Certificate>> originals;
  for (std::uint64_t serial = 1; serial <= certificateCount; ++serial) {
    originals.push_back(NewCertificate(serial));
  }
  // Every thread needs its own objects, since Add empties the pointer it is given. They are made
  // before the threads start, so the threads do nothing but call the session.
  std::vector<std::vector<std::unique_ptr<Certificate>>> inputs(threadCount);
  for (auto& input : inputs) {
    for (const auto& original : originals) {
      input.push_back(SameAs(*original));
    }
  }
  // The outer vector gets its full size now and is never resized, so each thread appends to its
  // own element without a lock.
  std::vector<std::vector<std::string>> ids(threadCount);
  {
    // The jthreads join when this block ends, which is what makes reading the identifiers below
    // free of races.
    std::vector<std::jthread> threads;
    for (int t = 0; t < threadCount; ++t) {
      // The index is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (auto& certificate : inputs[t]) {
          ids[t].push_back(session_.Add(certificate, CertificateOrigin::File));
          (void)session_.TryGet(ids[t].back());
        }
      });
    }
  }
  std::set<std::string> distinct;
  for (int t = 0; t < threadCount; ++t) {
    // Every thread goes through the serials in the same order, so the lists can be compared
    // element by element.
    EXPECT_EQ(ids[t], ids[0]) << "thread " << t;
    distinct.insert(ids[t].begin(), ids[t].end());
  }
  EXPECT_EQ(distinct.size(), certificateCount);
}

TEST(SessionCertificateTest, EqualityAndTextForm) {
  const EvpPkeyPtr key = MakeEcKey();
  CertificateSpec spec;
  spec.Subject = {{"CN", "Ana"}};
  spec.Serial = 0x2A;
  std::shared_ptr<const Certificate> certificate = MakeCertificate(spec, key);
  // A new key gives another encoding, yet the records must be equal: they compare certificates by
  // issuer and serial number, whereas the session tells them apart by encoding.
  std::shared_ptr<const Certificate> sameIssuerAndSerial = MakeCertificate(spec, MakeEcKey());

  const SessionCertificate record("abc", certificate, CertificateOrigin::File);
  EXPECT_EQ(record, SessionCertificate("abc", sameIssuerAndSerial, CertificateOrigin::File));
  EXPECT_NE(record, SessionCertificate("ABC", certificate, CertificateOrigin::File));
  EXPECT_NE(record, SessionCertificate("abc", certificate, CertificateOrigin::Store));
  // The serial number is printed in hexadecimal, so 0x2A appears as 2A and not as 42.
  EXPECT_EQ(record.ToString(),
            "SessionCertificate { Id = abc, Certificate = [Subject] CN=Ana [Issuer] CN=Ana [Serial Number] 2A, "
            "Origin = File }");

  try {
    SessionCertificate missing("abc", nullptr, CertificateOrigin::Store);
    FAIL() << "no exception";
  } catch (const ArgumentNullException& error) {
    EXPECT_EQ(error.ParamName(), "certificate");
  }
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Certificates
