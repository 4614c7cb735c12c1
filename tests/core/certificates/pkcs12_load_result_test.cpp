/*
 * Checks who owns the certificates of a load result. The result keeps them until Dispose releases
 * them, TakeCertificates hands them out or a move passes them to another result, and whichever
 * side gave them up shows an empty list afterwards.
 */
#include "core/certificates/pkcs12_load_result.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Core::Certificates {
namespace {

using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeCertificate;
using Tests::Fixtures::MakeEcKey;

// The numeric values are fixed at compile time, so reordering or inserting enumerators breaks the
// build.
static_assert(static_cast<int>(Pkcs12LoadStatus::Loaded) == 0);
static_assert(static_cast<int>(Pkcs12LoadStatus::WrongPassword) == 1);

// The local key pointer ends with this function; the certificates hold their own references, so
// they still have a private key when a test looks.
Pkcs12LoadResult::CertificateList TwoCertificates() {
  const EvpPkeyPtr key = MakeEcKey();
  Pkcs12LoadResult::CertificateList list;
  list.push_back(MakeCertificate(CertificateSpec{}, key));
  list.push_back(MakeCertificate(CertificateSpec{}, key));
  return list;
}

TEST(Pkcs12LoadResultTest, DisposeReleasesTheCertificatesAndASecondDisposeDoesNothing) {
  Pkcs12LoadResult result(Pkcs12LoadStatus::Loaded, TwoCertificates());
  ASSERT_EQ(result.Certificates().size(), 2U);
  result.Dispose();
  EXPECT_TRUE(result.Certificates().empty());
  result.Dispose();
  EXPECT_TRUE(result.Certificates().empty());
  // Dispose affects the certificates only, and the status can still be read.
  EXPECT_EQ(result.Status(), Pkcs12LoadStatus::Loaded);
}

TEST(Pkcs12LoadResultTest, TakenCertificatesAreNoLongerTouched) {
  Pkcs12LoadResult result(Pkcs12LoadStatus::Loaded, TwoCertificates());
  const Pkcs12LoadResult::CertificateList taken = result.TakeCertificates();
  EXPECT_TRUE(result.Certificates().empty());
  // Nothing is left in the result to dispose of; if it had kept references to the taken
  // certificates, the loop below would find them disposed.
  result.Dispose();
  ASSERT_EQ(taken.size(), 2U);
  for (const auto& certificate : taken) {
    EXPECT_FALSE(certificate->IsDisposed());
    EXPECT_TRUE(certificate->HasPrivateKey());
  }
}

TEST(Pkcs12LoadResultTest, MovingHandsTheCertificatesOver) {
  Pkcs12LoadResult source(Pkcs12LoadStatus::Loaded, TwoCertificates());
  Pkcs12LoadResult moved(std::move(source));
  EXPECT_EQ(moved.Certificates().size(), 2U);
  EXPECT_TRUE(source.Certificates().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined

  // The target starts with the other status and no certificates, so the assignment must visibly
  // replace both: WrongPassword becomes Loaded, and 0 certificates become 2.
  Pkcs12LoadResult target(Pkcs12LoadStatus::WrongPassword, {});
  target = std::move(moved);
  EXPECT_EQ(target.Status(), Pkcs12LoadStatus::Loaded);
  EXPECT_EQ(target.Certificates().size(), 2U);
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Certificates
