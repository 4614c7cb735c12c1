#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/signing/validated_hash.hpp"

namespace Zentravo::Kovra::Core::Signing {

// A sign request that passed validation: the certificate to sign with, 1 to 50 hashes with
// unique identifiers, and one document name per hash (name i belongs to hash i).
class ValidatedSignRequest {
 public:
  ValidatedSignRequest(std::string certificateId, std::vector<ValidatedHash> hashes, std::vector<std::string> documents)
      : certificateId_(std::move(certificateId)), hashes_(std::move(hashes)), documents_(std::move(documents)) {}

  [[nodiscard]] const std::string& CertificateId() const noexcept { return certificateId_; }
  [[nodiscard]] const std::vector<ValidatedHash>& Hashes() const noexcept { return hashes_; }
  [[nodiscard]] const std::vector<std::string>& Documents() const noexcept { return documents_; }

  bool operator==(const ValidatedSignRequest&) const = default;

  [[nodiscard]] std::string ToString() const;

 private:
  std::string certificateId_;
  std::vector<ValidatedHash> hashes_;
  std::vector<std::string> documents_;
};

}  // namespace Zentravo::Kovra::Core::Signing
