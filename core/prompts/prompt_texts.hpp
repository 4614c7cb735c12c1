#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/prompts/sign_confirmation_request.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Every text the dialogs and the console confirmation show, in Portuguese and in English.
// There are exactly two sets, made on first use and shared for the life of the process;
// callers hold them by reference. {0} and {1} are placeholders, filled with plain decimal
// digits or the given text.
struct PromptTexts {
  [[nodiscard]] static const PromptTexts& Portuguese();
  [[nodiscard]] static const PromptTexts& English();
  // English for "en" in any ASCII letter case; Portuguese for everything else, none included.
  [[nodiscard]] static const PromptTexts& For(const std::optional<std::string>& language);

  // The signature confirmation's body: the document list, the certificate and the PIN note,
  // one line each, joined by "\n" with no line feed at the end. The names are inserted as
  // they stand; they were made safe for display when the request was built, and escaping
  // them for a dialog's markup is the dialog's job.
  [[nodiscard]] std::string ConfirmationBody(const SignConfirmationRequest& request) const;
  // Instruction with the requesting origin in place of {0}.
  [[nodiscard]] std::string FormatInstruction(std::string_view origin) const;

  [[nodiscard]] bool operator==(const PromptTexts&) const = default;
  [[nodiscard]] std::string ToString() const;

  std::string Title;
  // {0}: the requesting origin (see FormatInstruction).
  std::string Instruction;
  std::string DocumentsIntroOne;
  // {0}: the number of documents.
  std::string DocumentsIntroMany;
  std::string CertificateLabel;
  std::string IssuerLabel;
  std::string PinNote;
  std::string Footer;
  std::string SignButton;
  std::string CancelButton;
  std::string ChooseFileTitle;
  std::string FileFilterName;
  std::string PasswordTitle;
  // {0}: the certificate file's name.
  std::string PasswordMessage;
  // {0}: this attempt, {1}: the maximum.
  std::string PasswordWrong;
  // The texts from here on are shown by no dialog of this program; both sets carry them all the same.
  std::string PasswordField;
  std::string ConfirmWindowTitle;
  std::string SignCommandOne;
  // {0}: the number of documents.
  std::string SignCommandMany;
  std::string SignCommandNote;
  std::string CancelCommandNote;
  std::string PasswordHeading;
  std::string PasswordFileLabel;
  std::string PasswordExplanation;
  std::string PasswordOpenButton;
  std::string SigningWindowTitle;
  std::string SigningHeading;
  std::string SigningBody;
  std::string KeyUseContext;
};

}  // namespace Zentravo::Kovra::Core::Prompts
