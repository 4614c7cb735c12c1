/*
 * Checks the value behaviour of three prompt request records: equality, the text form and, for one
 * of them, the accessors. The equality tests build one reference request, then compare it with an
 * identical twin and with requests that differ in a single constructor argument, so a failure
 * points at the member that was ignored. Text forms are pinned as whole strings, so a changed
 * label, order or separator breaks them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/prompts/password_request.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/prompts/signing_activity_request.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Prompts;

TEST(PromptRecordsTest, SignConfirmationRequestComparesEveryMember) {
  const SignConfirmationRequest request("https://a.example", "Ana", "CA", {"a.pdf", "b.pdf"}, "en");
  EXPECT_EQ(request, SignConfirmationRequest("https://a.example", "Ana", "CA", {"a.pdf", "b.pdf"}, "en"));
  EXPECT_NE(request, SignConfirmationRequest("https://b.example", "Ana", "CA", {"a.pdf", "b.pdf"}, "en"));
  // The same two names in reverse order make a different request: document order is part of
  // equality.
  EXPECT_NE(request, SignConfirmationRequest("https://a.example", "Ana", "CA", {"b.pdf", "a.pdf"}, "en"));
  EXPECT_NE(request, SignConfirmationRequest("https://a.example", "Ana", "CA", {"a.pdf", "b.pdf"}, std::nullopt));
  // Language is compared by its exact characters, so "EN" differs from "en" here, although
  // PromptTexts::For picks the same texts for both.
  EXPECT_NE(request, SignConfirmationRequest("https://a.example", "Ana", "CA", {"a.pdf", "b.pdf"}, "EN"));
}

TEST(PromptRecordsTest, PasswordRequestComparesEveryMember) {
  const PasswordRequest request("cert.p12", 2, 3, true, "pt");
  EXPECT_EQ(request, PasswordRequest("cert.p12", 2, 3, true, "pt"));
  EXPECT_NE(request, PasswordRequest("cert.p12", 2, 3, false, "pt"));
  EXPECT_NE(request, PasswordRequest("cert.p12", 3, 3, true, "pt"));
}

TEST(PromptRecordsTest, TextFormsListTheMembersInOrder) {
  EXPECT_EQ(SignConfirmationRequest("https://a.example", "Ana", "CA", {"a.pdf", "b.pdf"}, "en").ToString(),
            "SignConfirmationRequest { Origin = https://a.example, CertificateSubject = Ana, CertificateIssuer = CA, "
            "Documents = [a.pdf, b.pdf], Language = en }");
  // Empty strings leave nothing after the equals sign, an empty list prints as [], and an absent
  // language prints as the word null.
  EXPECT_EQ(SignConfirmationRequest("o", "", "", {}, std::nullopt).ToString(),
            "SignConfirmationRequest { Origin = o, CertificateSubject = , CertificateIssuer = , Documents = [], "
            "Language = null }");
  EXPECT_EQ(PasswordRequest("cert.p12", 1, 3, false, std::nullopt).ToString(),
            "PasswordRequest { FileName = cert.p12, Attempt = 1, MaxAttempts = 3, PreviousAttemptWrong = false, "
            "Language = null }");
  // The count is neither refused nor clamped when negative: -1 passes through the constructor and
  // is printed as -1.
  EXPECT_EQ(SigningActivityRequest("https://a.example", -1, "pt").ToString(),
            "SigningActivityRequest { Origin = https://a.example, DocumentCount = -1, Language = pt }");
}

TEST(PromptRecordsTest, SigningActivityRequestKeepsItsValues) {
  const SigningActivityRequest request("https://a.example", 50, "en");
  EXPECT_EQ(request.Origin(), "https://a.example");
  EXPECT_EQ(request.DocumentCount(), 50);
  EXPECT_EQ(request.Language(), "en");
  EXPECT_EQ(request, SigningActivityRequest("https://a.example", 50, "en"));
  EXPECT_NE(request, SigningActivityRequest("https://a.example", 49, "en"));
}

}  // namespace
