#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Zentravo::Kovra::Core::Prompts {

// What the signature confirmation shows. The subject, issuer and document names have
// already been made safe for display when the request is built.
class SignConfirmationRequest {
 public:
  SignConfirmationRequest(std::string origin, std::string certificateSubject, std::string certificateIssuer,
                          std::vector<std::string> documents, std::optional<std::string> language);

  [[nodiscard]] const std::string& Origin() const noexcept { return origin_; }
  [[nodiscard]] const std::string& CertificateSubject() const noexcept { return certificateSubject_; }
  [[nodiscard]] const std::string& CertificateIssuer() const noexcept { return certificateIssuer_; }
  [[nodiscard]] const std::vector<std::string>& Documents() const noexcept { return documents_; }
  // Selects the texts of the dialog.
  [[nodiscard]] const std::optional<std::string>& Language() const noexcept { return language_; }

  [[nodiscard]] bool operator==(const SignConfirmationRequest&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string origin_;
  std::string certificateSubject_;
  std::string certificateIssuer_;
  std::vector<std::string> documents_;
  std::optional<std::string> language_;
};

}  // namespace Zentravo::Kovra::Core::Prompts
