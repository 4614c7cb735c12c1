/*
 * Holds the Portuguese and English wording of the prompts and fills in the parts that depend on a
 * request. For picks one of two shared sets by language, and the formatting methods then work on
 * whichever set they are called on, without looking at the request's language themselves.
 * Templates are ordinary string members, so fmt parses them at run time and a mistake in a
 * placeholder shows up only when that text is formatted.
 */
#include "core/prompts/prompt_texts.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Prompts {

namespace {

// Compares the two bytes by hand, so the result does not depend on the process locale. "EN" and
// "eN" match, while a longer tag such as "en-US" fails the size test and ends up with the
// Portuguese set.
bool IsEnglish(std::string_view language) noexcept {
  return language.size() == 2 && (language[0] == 'e' || language[0] == 'E') &&
         (language[1] == 'n' || language[1] == 'N');
}

}  // namespace

const PromptTexts& PromptTexts::Portuguese() {
  // Initialised once, even when several threads make the first call together. Designated
  // initialisers must follow the declaration order in the header, and a field left out here would
  // still compile and simply be an empty string. Placeholder numbers have to agree with the
  // arguments passed at the point of use: fmt throws for an index with no argument, but silently
  // ignores an argument that no placeholder uses.
  static const PromptTexts texts{
      .Title = "Assinar com o seu certificado",
      .Instruction = "{0} pede a sua assinatura",
      .DocumentsIntroOne = "Vai assinar 1 documento:",
      .DocumentsIntroMany = "Vai assinar {0} documentos:",
      .CertificateLabel = "Certificado:",
      .IssuerLabel = "Emitido por:",
      .PinNote = "A seguir, o sistema pode pedir o PIN do cartão.",
      .Footer = "Só assine se foi você a pedir esta assinatura na Zentravo.",
      .SignButton = "Assinar",
      .CancelButton = "Cancelar",
      .ChooseFileTitle = "Escolher o ficheiro do certificado",
      .FileFilterName = "Zozerirezive (*.p12, *.pfx)",
      .PasswordTitle = "Password do certificado",
      .PasswordMessage = "Introduza a password de {0}.",
      .PasswordWrong = "Password errada. Tentativa {0} de {1}.",
      .PasswordField = "Password",
      .ConfirmWindowTitle = "Confirmar assinatura",
      .SignCommandOne = "Assinar 1 documento",
      .SignCommandMany = "Assinar {0} documentos",
      .SignCommandNote = "Com o certificado de {0}.",
      .CancelCommandNote = "Nada é assinado.",
      .PasswordHeading = "Introduza a password do certificado",
      .PasswordFileLabel = "Ficheiro:",
      .PasswordExplanation = "A password só é usada neste computador para abrir o ficheiro — nunca passa pela página nem pela extensão.",
      .PasswordOpenButton = "Abrir certificado",
      .SigningWindowTitle = "A assinar",
      .SigningHeading = "A assinar com o seu certificado",
      .SigningBody = "Se o Windows lhe pedir o PIN do cartão, introduza-o na janela do sistema. Esta janela fecha-se sozinha quando a assinatura terminar.",
      .KeyUseContext = "Zentravo Zozerirezive — assinatura pedida por {0}",
  };
  return texts;
}

const PromptTexts& PromptTexts::English() {
  // Keep the same placeholders in each field as in the Portuguese set, since callers format either
  // one with the same arguments; word order may differ, because the placeholders are numbered.
  static const PromptTexts texts{
      .Title = "Sign with your certificate",
      .Instruction = "{0} is asking for your signature",
      .DocumentsIntroOne = "You are about to sign 1 document:",
      .DocumentsIntroMany = "You are about to sign {0} documents:",
      .CertificateLabel = "Certificate:",
      .IssuerLabel = "Issued by:",
      .PinNote = "Your system may ask for the card PIN next.",
      .Footer = "Only sign if you asked for this signature on Zentravo.",
      .SignButton = "Sign",
      .CancelButton = "Cancel",
      .ChooseFileTitle = "Choose the certificate file",
      .FileFilterName = "Certificates (*.p12, *.pfx)",
      .PasswordTitle = "Certificate password",
      .PasswordMessage = "Enter the password for {0}.",
      .PasswordWrong = "Wrong password. Attempt {0} of {1}.",
      .PasswordField = "Password",
      .ConfirmWindowTitle = "Confirm signature",
      .SignCommandOne = "Sign 1 document",
      .SignCommandMany = "Sign {0} documents",
      .SignCommandNote = "Using the certificate of {0}.",
      .CancelCommandNote = "Nothing is signed.",
      .PasswordHeading = "Enter the certificate password",
      .PasswordFileLabel = "File:",
      .PasswordExplanation = "The password is only used on this computer to open the file — it never goes through the web page or the extension.",
      .PasswordOpenButton = "Open certificate",
      .SigningWindowTitle = "Signing",
      .SigningHeading = "Signing with your certificate",
      .SigningBody = "If Windows asks for the card PIN, enter it in the system window. This window closes by itself when the signature is done.",
      .KeyUseContext = "Zentravo Zozerirezive — signature requested by {0}",
  };
  return texts;
}

const PromptTexts& PromptTexts::For(const std::optional<std::string>& language) {
  // The has_value test comes first, so an absent language is never dereferenced. Both branches are
  // references to the static sets, so nothing is copied and the result stays valid after the
  // language argument is gone.
  return language.has_value() && IsEnglish(*language) ? English() : Portuguese();
}

// Builds the text by appending, so names containing braces are not read as placeholders. With the
// English set and the documents a.pdf and b.pdf, it starts "You are about to sign 2 documents:",
// followed by two bulleted lines, an empty line, the certificate and issuer lines, another empty
// line and the PIN note.
std::string PromptTexts::ConfirmationBody(const SignConfirmationRequest& request) const {
  const std::vector<std::string>& documents = request.Documents();
  // Only a count of exactly one takes the singular text; an empty list uses the plural with 0 and
  // gets no bullets.
  std::string body =
      documents.size() == 1 ? DocumentsIntroOne : fmt::format(fmt::runtime(DocumentsIntroMany), documents.size());
  for (const std::string& document : documents) {
    // The line feed leads each entry, so the introduction needs none of its own and the last name
    // is left without one. A line break inside a name would look like a further document.
    body += "\n  \u2022 ";
    body += document;
  }
  // The first line feed ends the last document's line and the second makes the empty line.
  body += "\n\n";
  body += CertificateLabel;
  body += ' ';
  body += request.CertificateSubject();
  body += '\n';
  body += IssuerLabel;
  body += ' ';
  body += request.CertificateIssuer();
  body += "\n\n";
  body += PinNote;
  return body;
}

std::string PromptTexts::FormatInstruction(std::string_view origin) const {
  // The origin is an argument, not part of the template, so braces in it are copied literally.
  return fmt::format(fmt::runtime(Instruction), origin);
}

std::string PromptTexts::ToString() const {
  // Lists the fields by hand in declaration order. Unlike the defaulted comparison, it does not
  // pick up a new field by itself, so each addition to the struct needs a line here too.
  return Runtime::RecordText("PromptTexts")
      .Add("Title", Title)
      .Add("Instruction", Instruction)
      .Add("DocumentsIntroOne", DocumentsIntroOne)
      .Add("DocumentsIntroMany", DocumentsIntroMany)
      .Add("CertificateLabel", CertificateLabel)
      .Add("IssuerLabel", IssuerLabel)
      .Add("PinNote", PinNote)
      .Add("Footer", Footer)
      .Add("SignButton", SignButton)
      .Add("CancelButton", CancelButton)
      .Add("ChooseFileTitle", ChooseFileTitle)
      .Add("FileFilterName", FileFilterName)
      .Add("PasswordTitle", PasswordTitle)
      .Add("PasswordMessage", PasswordMessage)
      .Add("PasswordWrong", PasswordWrong)
      .Add("PasswordField", PasswordField)
      .Add("ConfirmWindowTitle", ConfirmWindowTitle)
      .Add("SignCommandOne", SignCommandOne)
      .Add("SignCommandMany", SignCommandMany)
      .Add("SignCommandNote", SignCommandNote)
      .Add("CancelCommandNote", CancelCommandNote)
      .Add("PasswordHeading", PasswordHeading)
      .Add("PasswordFileLabel", PasswordFileLabel)
      .Add("PasswordExplanation", PasswordExplanation)
      .Add("PasswordOpenButton", PasswordOpenButton)
      .Add("SigningWindowTitle", SigningWindowTitle)
      .Add("SigningHeading", SigningHeading)
      .Add("SigningBody", SigningBody)
      .Add("KeyUseContext", KeyUseContext)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Prompts
