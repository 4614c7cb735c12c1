/*
 * Checks the wording shown to users in Portuguese and English, and the functions that pick a
 * language and fill in the placeholders. One table holds the expected text of both languages for
 * each member, and it drives the exact comparison as well as the test of the printed form, so its
 * order matters. The later tests build a confirmation request and compare the composed body,
 * covering the choice of singular or plural, the order of the sections and names that look like
 * placeholders.
 */
#include "core/prompts/prompt_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/prompts/sign_confirmation_request.hpp"

namespace {

using Zentravo::Kovra::Core::Prompts::PromptTexts;
using Zentravo::Kovra::Core::Prompts::SignConfirmationRequest;

// A pointer to member lets one loop read the same text from either language object. The member's
// name is kept beside it as a string, both to label failures and to find the member in the printed
// form.
struct TextRow {
  const char* Member;
  const std::string PromptTexts::*Text;
  const char* Portuguese;
  const char* English;
};

// Copied from the text table; every byte counts (accents, em dashes, final stops).
const TextRow kTexts[] = {
    {"Title", &PromptTexts::Title, "Assinar com o seu certificado",
     "Sign with your certificate"},
    {"Instruction", &PromptTexts::Instruction, "{0} pede a sua assinatura",
     "{0} is asking for your signature"},
    {"DocumentsIntroOne", &PromptTexts::DocumentsIntroOne, "Vai assinar 1 documento:",
     "You are about to sign 1 document:"},
    {"DocumentsIntroMany", &PromptTexts::DocumentsIntroMany, "Vai assinar {0} documentos:",
     "You are about to sign {0} documents:"},
    {"CertificateLabel", &PromptTexts::CertificateLabel, "Certificado:",
     "Certificate:"},
    {"IssuerLabel", &PromptTexts::IssuerLabel, "Emitido por:",
     "Issued by:"},
    {"PinNote", &PromptTexts::PinNote, "A seguir, o sistema pode pedir o PIN do cartão.",
     "Your system may ask for the card PIN next."},
    {"Footer", &PromptTexts::Footer, "Só assine se foi você a pedir esta assinatura na Zentravo.",
     "Only sign if you asked for this signature on Zentravo."},
    {"SignButton", &PromptTexts::SignButton, "Assinar",
     "Sign"},
    {"CancelButton", &PromptTexts::CancelButton, "Cancelar",
     "Cancel"},
    {"ChooseFileTitle", &PromptTexts::ChooseFileTitle, "Escolher o ficheiro do certificado",
     "Choose the certificate file"},
    {"FileFilterName", &PromptTexts::FileFilterName, "Zozerirezive (*.p12, *.pfx)",
     "Certificates (*.p12, *.pfx)"},
    {"PasswordTitle", &PromptTexts::PasswordTitle, "Password do certificado",
     "Certificate password"},
    {"PasswordMessage", &PromptTexts::PasswordMessage, "Introduza a password de {0}.",
     "Enter the password for {0}."},
    {"PasswordWrong", &PromptTexts::PasswordWrong, "Password errada. Tentativa {0} de {1}.",
     "Wrong password. Attempt {0} of {1}."},
    {"PasswordField", &PromptTexts::PasswordField, "Password",
     "Password"},
    {"ConfirmWindowTitle", &PromptTexts::ConfirmWindowTitle, "Confirmar assinatura",
     "Confirm signature"},
    {"SignCommandOne", &PromptTexts::SignCommandOne, "Assinar 1 documento",
     "Sign 1 document"},
    {"SignCommandMany", &PromptTexts::SignCommandMany, "Assinar {0} documentos",
     "Sign {0} documents"},
    {"SignCommandNote", &PromptTexts::SignCommandNote, "Com o certificado de {0}.",
     "Using the certificate of {0}."},
    {"CancelCommandNote", &PromptTexts::CancelCommandNote, "Nada é assinado.",
     "Nothing is signed."},
    {"PasswordHeading", &PromptTexts::PasswordHeading, "Introduza a password do certificado",
     "Enter the certificate password"},
    {"PasswordFileLabel", &PromptTexts::PasswordFileLabel, "Ficheiro:",
     "File:"},
    {"PasswordExplanation", &PromptTexts::PasswordExplanation, "A password só é usada neste computador para abrir o ficheiro — nunca passa pela página nem pela extensão.",
     "The password is only used on this computer to open the file — it never goes through the web page or the extension."},
    {"PasswordOpenButton", &PromptTexts::PasswordOpenButton, "Abrir certificado",
     "Open certificate"},
    {"SigningWindowTitle", &PromptTexts::SigningWindowTitle, "A assinar",
     "Signing"},
    {"SigningHeading", &PromptTexts::SigningHeading, "A assinar com o seu certificado",
     "Signing with your certificate"},
    {"SigningBody", &PromptTexts::SigningBody, "Se o Windows lhe pedir o PIN do cartão, introduza-o na janela do sistema. Esta janela fecha-se sozinha quando a assinatura terminar.",
     "If Windows asks for the card PIN, enter it in the system window. This window closes by itself when the signature is done."},
    {"KeyUseContext", &PromptTexts::KeyUseContext, "Zentravo Zozerirezive — assinatura pedida por {0}",
     "Zentravo Zozerirezive — signature requested by {0}"},
};

TEST(PromptTextsTest, EveryTextOfBothSetsIsExact) {
  // Guards against rows being lost from the table: a new text needs its own row and a higher count
  // here. It is an ASSERT, so a wrong count stops the test before the comparisons.
  ASSERT_EQ(std::size(kTexts), 29U);
  for (const TextRow& row : kTexts) {
    EXPECT_EQ(PromptTexts::Portuguese().*row.Text, row.Portuguese) << row.Member;
    EXPECT_EQ(PromptTexts::English().*row.Text, row.English) << row.Member;
  }
}

TEST(PromptTextsTest, DashesAndAccentsAreEncodedAsUtf8) {
  // Independent of how this file's literals were typed: U+2014 is E2 80 94, U+00E3 is C3 A3.
  EXPECT_NE(PromptTexts::Portuguese().PasswordExplanation.find(" \xe2\x80\x94 nunca"), std::string::npos);
  // The dash is spelled as bytes here, so the check holds even if the table above and the texts
  // were both saved in the same wrong encoding.
  EXPECT_NE(PromptTexts::English().KeyUseContext.find("Zozerirezive \xe2\x80\x94 signature"), std::string::npos);
  EXPECT_EQ(PromptTexts::Portuguese().PinNote, "A seguir, o sistema pode pedir o PIN do cart\xc3\xa3o.");
}

TEST(PromptTextsTest, TheTextFormListsAllMembersInOrder) {
  const std::string text = PromptTexts::English().ToString();
  // rfind with position 0 can only match at the very start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("PromptTexts { Title = Sign with your certificate, Instruction = {0} is asking", 0), 0U) << text;
  std::size_t position = 0;
  for (const TextRow& row : kTexts) {
    const std::string member = std::string(row.Member) + " = " + row.English;
    // Each search starts where the previous match ended, so a member printed earlier than its
    // place in the table is not found. The table therefore has to keep the order in which ToString
    // prints.
    const std::size_t found = text.find(member, position);
    ASSERT_NE(found, std::string::npos) << row.Member;
    position = found + member.size();
  }
  // Directly after the last row's text only the closing brace may follow, so a member printed
  // after KeyUseContext would show up here.
  EXPECT_EQ(text.substr(position), " }");
}

TEST(PromptTextsTest, TheTwoSetsAreSharedAndDistinct) {
  // Compares addresses, not contents: repeated calls must return the same object, which the tests
  // of For below rely on to tell which set was chosen.
  EXPECT_EQ(&PromptTexts::Portuguese(), &PromptTexts::Portuguese());
  EXPECT_EQ(&PromptTexts::English(), &PromptTexts::English());
  EXPECT_FALSE(PromptTexts::Portuguese() == PromptTexts::English());
}

TEST(PromptTextsTest, ForChoosesEnglishOnlyForEnInAnyCase) {
  for (const char* english : {"en", "EN", "En", "eN"}) {
    EXPECT_EQ(&PromptTexts::For(std::string(english)), &PromptTexts::English()) << english;
  }
  // With no language given, Portuguese is the default.
  EXPECT_EQ(&PromptTexts::For(std::nullopt), &PromptTexts::Portuguese());
  // Only the two letters alone select English. Region suffixes, surrounding spaces, longer or
  // shorter words and an accented first letter all fall back to Portuguese, as does an empty
  // string.
  for (const char* other : {"", "pt", "en-US", "en_GB", " en", "en ", "eng", "e", "fr", "\xc3\xa9n"}) {
    EXPECT_EQ(&PromptTexts::For(std::string(other)), &PromptTexts::Portuguese()) << other;
  }
}

SignConfirmationRequest RequestWith(std::vector<std::string> documents) {
  // "S" and "I" are what the expected bodies show on the certificate and issuer lines. The last
  // value is "en" even where a test asks the Portuguese set for the body, so the wording follows
  // the object called and not the request.
  return {"https://sign.example", "S", "I", std::move(documents), "en"};
}

TEST(PromptTextsTest, ConfirmationBodyListsDocumentsThenCertificateThenPinNote) {
  // Two documents select the plural text, with the count put in for {0}. Each name gets its own
  // line with two spaces and a bullet, and blank lines separate the list, the certificate and the
  // PIN note.
  EXPECT_EQ(PromptTexts::English().ConfirmationBody(RequestWith({"a.pdf", "b.pdf"})),
            "You are about to sign 2 documents:\n"
            "  \u2022 a.pdf\n"
            "  \u2022 b.pdf\n"
            "\n"
            "Certificate: S\n"
            "Issued by: I\n"
            "\n"
            "Your system may ask for the card PIN next.");
  EXPECT_EQ(PromptTexts::Portuguese().ConfirmationBody(
                SignConfirmationRequest("o", "Ana Silva", "AC Raiz", {"contrato.pdf"}, std::nullopt)),
            "Vai assinar 1 documento:\n"
            "  \u2022 contrato.pdf\n"
            "\n"
            "Certificado: Ana Silva\n"
            "Emitido por: AC Raiz\n"
            "\n"
            "A seguir, o sistema pode pedir o PIN do cart\u00e3o.");
}

TEST(PromptTextsTest, ConfirmationBodyCountsWithPlainDigits) {
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) {
    fifty.push_back("doc" + std::to_string(i) + ".pdf");
  }
  const std::string body = PromptTexts::Portuguese().ConfirmationBody(RequestWith(fifty));
  EXPECT_EQ(body.rfind("Vai assinar 50 documentos:\n  \u2022 doc0.pdf\n", 0), 0U);
  // The last name is followed by one blank line and then the certificate, so the list is neither
  // cut short nor followed by anything else.
  EXPECT_NE(body.find("\n  \u2022 doc49.pdf\n\nCertificado: S\n"), std::string::npos);
  // Fifty lines for the documents, plus five line breaks: after the introduction, the blank line,
  // the certificate, the issuer and the second blank line. The final note adds none.
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 50 + 5);
}

TEST(PromptTextsTest, ConfirmationBodyOfNoDocumentsUsesThePluralWithZero) {
  // The singular is for exactly one document, so zero takes the plural text. With no bullets, the
  // blank line follows the introduction directly.
  const std::string body = PromptTexts::English().ConfirmationBody(RequestWith({}));
  EXPECT_EQ(body, "You are about to sign 0 documents:\n\nCertificate: S\nIssued by: I\n\n"
                  "Your system may ask for the card PIN next.");
  // The body ends with the PIN note itself, without a closing line break.
  EXPECT_NE(body.back(), '\n');
}

TEST(PromptTextsTest, ConfirmationBodyInsertsNamesUnchanged) {
  // Braces and markup in names are not placeholders or formatting to this layer.
  const std::string body =
      PromptTexts::English().ConfirmationBody(SignConfirmationRequest("o", "{0} <b>", "{1}", {"{0}.pdf"}, "en"));
  // Every name here contains something a second round of formatting would touch. If placeholders
  // were filled in after the body had been put together, the {0} in the file name would be
  // replaced; it has to appear as given.
  EXPECT_EQ(body, "You are about to sign 1 document:\n  \u2022 {0}.pdf\n\nCertificate: {0} <b>\nIssued by: {1}\n\n"
                  "Your system may ask for the card PIN next.");
}

TEST(PromptTextsTest, FormatInstructionPutsTheOriginFirst) {
  EXPECT_EQ(PromptTexts::Portuguese().FormatInstruction("https://assinar.zentravo.pt"),
            "https://assinar.zentravo.pt pede a sua assinatura");
  EXPECT_EQ(PromptTexts::English().FormatInstruction("https://a.example:8443"),
            "https://a.example:8443 is asking for your signature");
  // An empty origin is not an error: only the placeholder disappears, so the space that followed
  // it now starts the text.
  EXPECT_EQ(PromptTexts::English().FormatInstruction({}), " is asking for your signature");
  // The inserted origin is not scanned again for placeholders, so its own {1} stays.
  EXPECT_EQ(PromptTexts::English().FormatInstruction("{1}"), "{1} is asking for your signature");
}

}  // namespace
