#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/prompts/sign_confirmation_request.hpp"

namespace Zentravo::Kovra::Core::Prompts {

// Every text the dialogs and the console confirmation show, in Portuguese and in English.
// There are exactly two sets, made on first use and shared for the life of the process;
// nothing else can make or copy one, so callers hold them by reference.
// {0} and {1} are placeholders, filled with plain decimal digits or the given text.
class PromptTexts {
 public:
  PromptTexts(const PromptTexts&) = delete;
  PromptTexts& operator=(const PromptTexts&) = delete;
  ~PromptTexts() = default;

  [[nodiscard]] static const PromptTexts& Portuguese();
  [[nodiscard]] static const PromptTexts& English();
  // English for "en" in any ASCII letter case; Portuguese for everything else, none included.
  [[nodiscard]] static const PromptTexts& For(const std::optional<std::string>& language);

  [[nodiscard]] const std::string& Title() const noexcept { return title_; }
  // {0}: the requesting origin (see FormatInstruction).
  [[nodiscard]] const std::string& Instruction() const noexcept { return instruction_; }
  [[nodiscard]] const std::string& DocumentsIntroOne() const noexcept { return documentsIntroOne_; }
  // {0}: the number of documents.
  [[nodiscard]] const std::string& DocumentsIntroMany() const noexcept { return documentsIntroMany_; }
  [[nodiscard]] const std::string& CertificateLabel() const noexcept { return certificateLabel_; }
  [[nodiscard]] const std::string& IssuerLabel() const noexcept { return issuerLabel_; }
  [[nodiscard]] const std::string& PinNote() const noexcept { return pinNote_; }
  [[nodiscard]] const std::string& Footer() const noexcept { return footer_; }
  [[nodiscard]] const std::string& SignButton() const noexcept { return signButton_; }
  [[nodiscard]] const std::string& CancelButton() const noexcept { return cancelButton_; }
  [[nodiscard]] const std::string& ChooseFileTitle() const noexcept { return chooseFileTitle_; }
  [[nodiscard]] const std::string& FileFilterName() const noexcept { return fileFilterName_; }
  [[nodiscard]] const std::string& PasswordTitle() const noexcept { return passwordTitle_; }
  // {0}: the certificate file's name.
  [[nodiscard]] const std::string& PasswordMessage() const noexcept { return passwordMessage_; }
  // {0}: this attempt, {1}: the maximum.
  [[nodiscard]] const std::string& PasswordWrong() const noexcept { return passwordWrong_; }
  // The texts from here on are shown by no dialog of this program; both sets carry them all the same.
  [[nodiscard]] const std::string& PasswordField() const noexcept { return passwordField_; }
  [[nodiscard]] const std::string& ConfirmWindowTitle() const noexcept { return confirmWindowTitle_; }
  [[nodiscard]] const std::string& SignCommandOne() const noexcept { return signCommandOne_; }
  // {0}: the number of documents.
  [[nodiscard]] const std::string& SignCommandMany() const noexcept { return signCommandMany_; }
  [[nodiscard]] const std::string& SignCommandNote() const noexcept { return signCommandNote_; }
  [[nodiscard]] const std::string& CancelCommandNote() const noexcept { return cancelCommandNote_; }
  [[nodiscard]] const std::string& PasswordHeading() const noexcept { return passwordHeading_; }
  [[nodiscard]] const std::string& PasswordFileLabel() const noexcept { return passwordFileLabel_; }
  [[nodiscard]] const std::string& PasswordExplanation() const noexcept { return passwordExplanation_; }
  [[nodiscard]] const std::string& PasswordOpenButton() const noexcept { return passwordOpenButton_; }
  [[nodiscard]] const std::string& SigningWindowTitle() const noexcept { return signingWindowTitle_; }
  [[nodiscard]] const std::string& SigningHeading() const noexcept { return signingHeading_; }
  [[nodiscard]] const std::string& SigningBody() const noexcept { return signingBody_; }
  [[nodiscard]] const std::string& KeyUseContext() const noexcept { return keyUseContext_; }

  // The signature confirmation's body: the document list, the certificate and the PIN note,
  // one line each, joined by "\n" with no line feed at the end. The names are inserted as
  // they stand; they were made safe for display when the request was built, and escaping
  // them for a dialog's markup is the dialog's job.
  [[nodiscard]] std::string ConfirmationBody(const SignConfirmationRequest& request) const;
  // Instruction with the requesting origin in place of {0}.
  [[nodiscard]] std::string FormatInstruction(std::string_view origin) const;

  [[nodiscard]] bool operator==(const PromptTexts&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  PromptTexts(std::string title,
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
              std::string keyUseContext);

  std::string title_;
  std::string instruction_;
  std::string documentsIntroOne_;
  std::string documentsIntroMany_;
  std::string certificateLabel_;
  std::string issuerLabel_;
  std::string pinNote_;
  std::string footer_;
  std::string signButton_;
  std::string cancelButton_;
  std::string chooseFileTitle_;
  std::string fileFilterName_;
  std::string passwordTitle_;
  std::string passwordMessage_;
  std::string passwordWrong_;
  std::string passwordField_;
  std::string confirmWindowTitle_;
  std::string signCommandOne_;
  std::string signCommandMany_;
  std::string signCommandNote_;
  std::string cancelCommandNote_;
  std::string passwordHeading_;
  std::string passwordFileLabel_;
  std::string passwordExplanation_;
  std::string passwordOpenButton_;
  std::string signingWindowTitle_;
  std::string signingHeading_;
  std::string signingBody_;
  std::string keyUseContext_;
};

}  // namespace Zentravo::Kovra::Core::Prompts
