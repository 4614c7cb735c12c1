/*
 * Pins down how the protocol's result objects compare and how they print. Objects are built from
 * literal values, then checked with == and != or through ToString, whose exact text is fixed here,
 * nested objects and lists included. SignatureAlgorithm::Default supplies a shared value that the
 * signing results embed.
 */
#include "core/protocol/protocol_results.hpp"

#include <gtest/gtest.h>

namespace {

using Zentravo::Kovra::Core::Protocol::CertificateEntry;
using Zentravo::Kovra::Core::Protocol::CertificateListResult;
using Zentravo::Kovra::Core::Protocol::ErrorBody;
using Zentravo::Kovra::Core::Protocol::ErrorResponse;
using Zentravo::Kovra::Core::Protocol::SignatureAlgorithm;
using Zentravo::Kovra::Core::Protocol::SignatureEntry;
using Zentravo::Kovra::Core::Protocol::SignResult;
using Zentravo::Kovra::Core::Protocol::StatusResult;

TEST(ProtocolResultsTest, DefaultAlgorithmIsOneSharedInstance) {
  const SignatureAlgorithm& algorithm = SignatureAlgorithm::Default();
  // Comparing addresses shows that repeated calls return the same object; equal values alone would
  // not.
  EXPECT_EQ(&algorithm, &SignatureAlgorithm::Default());
  EXPECT_EQ(algorithm.CryptoAlgorithm(), "RSA");
  EXPECT_EQ(algorithm.HashFunction(), "SHA-256");
  EXPECT_EQ(algorithm.PaddingScheme(), "PKCS1.5");
}

TEST(ProtocolResultsTest, EqualityIsMemberWiseAndDeep) {
  EXPECT_EQ(StatusResult("1", "p"), StatusResult("1", "p"));
  EXPECT_NE(StatusResult("1", "p"), StatusResult("1", "q"));
  // The left side uses the shared default and the right side a separately built algorithm, so
  // equality has to rest on values and not on identity.
  EXPECT_EQ(SignResult(SignatureAlgorithm::Default(), {SignatureEntry("a", "s")}),
            SignResult(SignatureAlgorithm("RSA", "SHA-256", "PKCS1.5"), {SignatureEntry("a", "s")}));
  // The difference lies in one signature inside the list, which a comparison of list sizes or of
  // the algorithm alone would miss.
  EXPECT_NE(SignResult(SignatureAlgorithm::Default(), {SignatureEntry("a", "s")}),
            SignResult(SignatureAlgorithm::Default(), {SignatureEntry("a", "t")}));
  EXPECT_NE(CertificateListResult({CertificateEntry("i", "c", "file")}), CertificateListResult({}));
  EXPECT_NE(ErrorResponse(ErrorBody("c", "m")), ErrorResponse(ErrorBody("c", "n")));
}

TEST(ProtocolResultsTest, TextFormNamesTheTypeAndItsMembers) {
  EXPECT_EQ(StatusResult("1.0.0", "zentravo-kovra/1").ToString(),
            "StatusResult { Version = 1.0.0, Protocol = zentravo-kovra/1 }");
  EXPECT_EQ(ErrorResponse(ErrorBody("ERR_USER_CANCELLED", "No.")).ToString(),
            "ErrorResponse { Error = ErrorBody { Code = ERR_USER_CANCELLED, Message = No. } }");
  // An empty list prints as "[]" without inner spaces, while a filled one has a space inside each
  // bracket and ", " between its entries.
  EXPECT_EQ(CertificateListResult({}).ToString(), "CertificateListResult { Certificates = [] }");
  EXPECT_EQ(CertificateListResult({CertificateEntry("i", "c", "file"), CertificateEntry("j", "d", "store")}).ToString(),
            "CertificateListResult { Certificates = [ CertificateEntry { CertificateId = i, Certificate = c, "
            "Source = file }, CertificateEntry { CertificateId = j, Certificate = d, Source = store } ] }");
  EXPECT_EQ(SignResult(SignatureAlgorithm::Default(), {SignatureEntry("1", "sig")}).ToString(),
            "SignResult { SignatureAlgorithm = SignatureAlgorithm { CryptoAlgorithm = RSA, HashFunction = SHA-256, "
            "PaddingScheme = PKCS1.5 }, Signatures = [ SignatureEntry { Id = 1, Signature = sig } ] }");
}

}  // namespace
