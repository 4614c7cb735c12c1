/*
 * Builds the result records and renders them as readable text. Constructors take their arguments
 * by value and move them into the members, so a caller that passes temporaries avoids copying.
 * ToString produces the form "Name { Member = value }", with nested records and lists rendered
 * through their own ToString. This text is separate from the JSON answers, which KovraJsonContext
 * writes from the accessors.
 */
#include "core/protocol/protocol_results.hpp"

#include <fmt/format.h>

#include <utility>

namespace Zentravo::Kovra::Core::Protocol {

namespace {

// Needs only a ToString() on the record. No records give "[]", one gives "[ A ]" and two give "[
// A, B ]".
template <typename Record>
std::string ListText(const std::vector<Record>& records) {
  if (records.empty()) {
    return "[]";
  }
  std::string text = "[ ";
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The separator goes before every record but the first, so none trails at the end.
    text += (i == 0 ? "" : ", ") + records[i].ToString();
  }
  return text + " ]";
}

}  // namespace

StatusResult::StatusResult(std::string version, std::string protocol)
    : version_(std::move(version)), protocol_(std::move(protocol)) {}

std::string StatusResult::ToString() const {
  // Doubled braces are fmt's escape for a literal brace; single ones mark the arguments.
  return fmt::format("StatusResult {{ Version = {}, Protocol = {} }}", version_, protocol_);
}

CertificateEntry::CertificateEntry(std::string certificateId, std::string certificate, std::string source)
    : certificateId_(std::move(certificateId)), certificate_(std::move(certificate)), source_(std::move(source)) {}

std::string CertificateEntry::ToString() const {
  // Values are inserted whole and unescaped, so the text grows with the certificate and is not
  // meant to be parsed back.
  return fmt::format("CertificateEntry {{ CertificateId = {}, Certificate = {}, Source = {} }}", certificateId_,
                     certificate_, source_);
}

CertificateListResult::CertificateListResult(std::vector<CertificateEntry> certificates)
    : certificates_(std::move(certificates)) {}

std::string CertificateListResult::ToString() const {
  return fmt::format("CertificateListResult {{ Certificates = {} }}", ListText(certificates_));
}

SignatureAlgorithm::SignatureAlgorithm(std::string cryptoAlgorithm, std::string hashFunction,
                                       std::string paddingScheme)
    : cryptoAlgorithm_(std::move(cryptoAlgorithm)),
      hashFunction_(std::move(hashFunction)),
      paddingScheme_(std::move(paddingScheme)) {}

const SignatureAlgorithm& SignatureAlgorithm::Default() {
  // A function-local static is built on the first call, once even if threads arrive together, and
  // the reference stays valid until program exit.
  static const SignatureAlgorithm instance("RSA", "SHA-256", "PKCS1.5");
  return instance;
}

std::string SignatureAlgorithm::ToString() const {
  return fmt::format("SignatureAlgorithm {{ CryptoAlgorithm = {}, HashFunction = {}, PaddingScheme = {} }}",
                     cryptoAlgorithm_, hashFunction_, paddingScheme_);
}

SignatureEntry::SignatureEntry(std::string id, std::string signature)
    : id_(std::move(id)), signature_(std::move(signature)) {}

std::string SignatureEntry::ToString() const {
  // Includes the complete signature text, not a shortened form.
  return fmt::format("SignatureEntry {{ Id = {}, Signature = {} }}", id_, signature_);
}

SignResult::SignResult(Protocol::SignatureAlgorithm signatureAlgorithm, std::vector<SignatureEntry> signatures)
    : signatureAlgorithm_(std::move(signatureAlgorithm)), signatures_(std::move(signatures)) {}

std::string SignResult::ToString() const {
  // The algorithm is turned into text first because the format call takes strings here; the
  // signatures keep their list order.
  return fmt::format("SignResult {{ SignatureAlgorithm = {}, Signatures = {} }}", signatureAlgorithm_.ToString(),
                     ListText(signatures_));
}

ErrorBody::ErrorBody(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}

std::string ErrorBody::ToString() const {
  return fmt::format("ErrorBody {{ Code = {}, Message = {} }}", code_, message_);
}

ErrorResponse::ErrorResponse(ErrorBody error) : error_(std::move(error)) {}

std::string ErrorResponse::ToString() const {
  // Nests the inner record's text, as in "ErrorResponse { Error = ErrorBody { Code = ..., Message
  // = ... } }".
  return fmt::format("ErrorResponse {{ Error = {} }}", error_.ToString());
}

}  // namespace Zentravo::Kovra::Core::Protocol
