/*
 * Holds the Portuguese and English wording and fills in the parts that vary. Each language is one
 * function-local static, built by the private constructor the first time it is asked for. For
 * picks between the two, and the caller then reads single texts or has ConfirmationBody and
 * FormatInstruction compose one. Those two treat the stored texts as fmt patterns at run time, so
 * a placeholder mistake in a text shows up only when it is formatted.
 */
#include "core/prompts/prompt_texts.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Prompts {

namespace {

// Matches exactly two bytes, so "en", "EN" and "eN" pass while "en-US" and an empty string do not.
// The size test comes first because it is what makes reading language[0] and language[1] valid.
bool IsEnglish(std::string_view language) noexcept {
  return language.size() == 2 && (language[0] == 'e' || language[0] == 'E') &&
         (language[1] == 'n' || language[1] == 'N');
}

}  // namespace

// All 29 parameters are strings, so the compiler cannot notice two that are swapped; only their
// position ties a text to its field. A new text has to go in at the same place here, in the
// header's declaration and in both language sets.
PromptTexts::PromptTexts(std::string title,
                         std::string instruction,
                         std::string documentsIntroOne,
                         std::string documentsIntroMany,
                         std::string certificateLabel,
                         std::string issuerLabel,
                         std::string pinNote,
                         std::string footer,
                         std::string signButton,
                         std::string cancelButton,
                         std::string chooseFileTitle,
                         std::string fileFilterName,
                         std::string passwordTitle,
                         std::string passwordMessage,
                         std::string passwordWrong,
                         std::string passwordField,
                         std::string confirmWindowTitle,
                         std::string signCommandOne,
                         std::string signCommandMany,
                         std::string signCommandNote,
                         std::string cancelCommandNote,
                         std::string passwordHeading,
                         std::string passwordFileLabel,
                         std::string passwordExplanation,
                         std::string passwordOpenButton,
                         std::string signingWindowTitle,
                         std::string signingHeading,
                         std::string signingBody,
                         std::string keyUseContext)
    : title_(std::move(title)),
      instruction_(std::move(instruction)),
      documentsIntroOne_(std::move(documentsIntroOne)),
      documentsIntroMany_(std::move(documentsIntroMany)),
      certificateLabel_(std::move(certificateLabel)),
      issuerLabel_(std::move(issuerLabel)),
      pinNote_(std::move(pinNote)),
      footer_(std::move(footer)),
      signButton_(std::move(signButton)),
      cancelButton_(std::move(cancelButton)),
      chooseFileTitle_(std::move(chooseFileTitle)),
      fileFilterName_(std::move(fileFilterName)),
      passwordTitle_(std::move(passwordTitle)),
      passwordMessage_(std::move(passwordMessage)),
      passwordWrong_(std::move(passwordWrong)),
      passwordField_(std::move(passwordField)),
      confirmWindowTitle_(std::move(confirmWindowTitle)),
      signCommandOne_(std::move(signCommandOne)),
      signCommandMany_(std::move(signCommandMany)),
      signCommandNote_(std::move(signCommandNote)),
      cancelCommandNote_(std::move(cancelCommandNote)),
      passwordHeading_(std::move(passwordHeading)),
      passwordFileLabel_(std::move(passwordFileLabel)),
      passwordExplanation_(std::move(passwordExplanation)),
      passwordOpenButton_(std::move(passwordOpenButton)),
      signingWindowTitle_(std::move(signingWindowTitle)),
      signingHeading_(std::move(signingHeading)),
      signingBody_(std::move(signingBody)),
      keyUseContext_(std::move(keyUseContext)) {}

// The arguments follow the constructor's parameter order. This is also the set For falls back on,
// so it serves requests that name no language or one without a set of its own.
const PromptTexts& PromptTexts::Portuguese() {
  // Initialisation of a function-local static happens once even when several threads arrive
  // together, and the returned reference stays valid until static objects are destroyed at exit.
  static const PromptTexts texts(
      "Assinar com o seu certificado",
      "{0} pede a sua assinatura",
      "Vai assinar 1 documento:",
      "Vai assinar {0} documentos:",
      "Certificado:",
      "Emitido por:",
      "A seguir, o sistema pode pedir o PIN do cartão.",
      "Só assine se foi você a pedir esta assinatura na Zentravo.",
      "Assinar",
      "Cancelar",
      "Escolher o ficheiro do certificado",
      "Zozerirezive (*.p12, *.pfx)",
      "Password do certificado",
      "Introduza a password de {0}.",
      "Password errada. Tentativa {0} de {1}.",
      "Password",
      "Confirmar assinatura",
      "Assinar 1 documento",
      "Assinar {0} documentos",
      "Com o certificado de {0}.",
      "Nada é assinado.",
      "Introduza a password do certificado",
      "Ficheiro:",
      "A password só é usada neste computador para abrir o ficheiro — nunca passa pela página nem pela extensão.",
      "Abrir certificado",
      "A assinar",
      "A assinar com o seu certificado",
      "Se o Windows lhe pedir o PIN do cartão, introduza-o na janela do sistema. Esta janela fecha-se sozinha quando a assinatura terminar.",
      "Zentravo Zozerirezive — assinatura pedida por {0}");
  return texts;
}

// Must match Portuguese() position by position, with the same placeholder numbers in each text,
// because the formatting code passes the same arguments whichever set is in use.
const PromptTexts& PromptTexts::English() {
  static const PromptTexts texts(
      "Sign with your certificate",
      "{0} is asking for your signature",
      "You are about to sign 1 document:",
      "You are about to sign {0} documents:",
      "Certificate:",
      "Issued by:",
      "Your system may ask for the card PIN next.",
      "Only sign if you asked for this signature on Zentravo.",
      "Sign",
      "Cancel",
      "Choose the certificate file",
      "Certificates (*.p12, *.pfx)",
      "Certificate password",
      "Enter the password for {0}.",
      "Wrong password. Attempt {0} of {1}.",
      "Password",
      "Confirm signature",
      "Sign 1 document",
      "Sign {0} documents",
      "Using the certificate of {0}.",
      "Nothing is signed.",
      "Enter the certificate password",
      "File:",
      "The password is only used on this computer to open the file — it never goes through the web page or the extension.",
      "Open certificate",
      "Signing",
      "Signing with your certificate",
      "If Windows asks for the card PIN, enter it in the system window. This window closes by itself when the signature is done.",
      "Zentravo Zozerirezive — signature requested by {0}");
  return texts;
}

// Testing has_value() first keeps the dereference valid. For example, "EN" gives the English set,
// while "fr", "en-GB" and no value give the Portuguese one.
const PromptTexts& PromptTexts::For(const std::optional<std::string>& language) {
  return language.has_value() && IsEnglish(*language) ? English() : Portuguese();
}

// With the English set and one document a.pdf, the result is "You are about to sign 1 document:\n
// • a.pdf\n\nCertificate: <subject>\nIssued by: <issuer>\n\n" followed by the PIN note. The origin
// is not part of it; FormatInstruction puts that into a text of its own.
std::string PromptTexts::ConfirmationBody(const SignConfirmationRequest& request) const {
  const std::vector<std::string>& documents = request.Documents();
  // Only a count of exactly 1 takes the fixed singular text. Any other count goes through the
  // plural pattern, so 3 gives "You are about to sign 3 documents:" and an empty list would read
  // "0 documents". fmt::runtime is needed because the pattern is a member, not a compile-time
  // constant.
  std::string body = documents.size() == 1 ? documentsIntroOne_
                                           : fmt::format(fmt::runtime(documentsIntroMany_), documents.size());
  for (const std::string& document : documents) {
    // The line feed goes before each bullet, not after it, so the list leaves no trailing one and
    // the blank line below comes out the same for any number of documents.
    body += "\n  \u2022 ";
    body += document;
  }
  // Two line feeds: the first ends the last line of the list, the second makes the empty line
  // before the certificate block.
  body += "\n\n";
  body += certificateLabel_;
  // The labels end in a colon without a space, so the space is added here.
  body += ' ';
  body += request.CertificateSubject();
  body += '\n';
  body += issuerLabel_;
  body += ' ';
  body += request.CertificateIssuer();
  body += "\n\n";
  body += pinNote_;
  return body;
}

// The origin is passed as an argument and never as part of the pattern, so braces inside it are
// copied as plain characters. With the English set, "example" gives "example is asking for your
// signature".
std::string PromptTexts::FormatInstruction(std::string_view origin) const {
  return fmt::format(fmt::runtime(instruction_), origin);
}

// Gives the raw patterns, with {0} and {1} still in them. The fields are named by hand, so a new
// text must be added to this list as well.
std::string PromptTexts::ToString() const {
  return Runtime::RecordText("PromptTexts")
      .Add("Title", title_)
      .Add("Instruction", instruction_)
      .Add("DocumentsIntroOne", documentsIntroOne_)
      .Add("DocumentsIntroMany", documentsIntroMany_)
      .Add("CertificateLabel", certificateLabel_)
      .Add("IssuerLabel", issuerLabel_)
      .Add("PinNote", pinNote_)
      .Add("Footer", footer_)
      .Add("SignButton", signButton_)
      .Add("CancelButton", cancelButton_)
      .Add("ChooseFileTitle", chooseFileTitle_)
      .Add("FileFilterName", fileFilterName_)
      .Add("PasswordTitle", passwordTitle_)
      .Add("PasswordMessage", passwordMessage_)
      .Add("PasswordWrong", passwordWrong_)
      .Add("PasswordField", passwordField_)
      .Add("ConfirmWindowTitle", confirmWindowTitle_)
      .Add("SignCommandOne", signCommandOne_)
      .Add("SignCommandMany", signCommandMany_)
      .Add("SignCommandNote", signCommandNote_)
      .Add("CancelCommandNote", cancelCommandNote_)
      .Add("PasswordHeading", passwordHeading_)
      .Add("PasswordFileLabel", passwordFileLabel_)
      .Add("PasswordExplanation", passwordExplanation_)
      .Add("PasswordOpenButton", passwordOpenButton_)
      .Add("SigningWindowTitle", signingWindowTitle_)
      .Add("SigningHeading", signingHeading_)
      .Add("SigningBody", signingBody_)
      .Add("KeyUseContext", keyUseContext_)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Prompts
