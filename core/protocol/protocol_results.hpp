/*
 * Holds the data of each kind of answer between the code that produces it and
 * KovraJsonContext::Write, which has one overload per top-level record: StatusResult,
 * CertificateListResult, SignResult and ErrorResponse. The remaining records are parts nested in
 * those. The records store what they are given without checking it, compare member by member and
 * offer ToString for a readable form.
 */
#pragma once

#include <string>
#include <vector>

// The results the browser host answers with. Immutable records: every member is given to
// the constructor, in the order the messages carry them.
namespace Zentravo::Kovra::Core::Protocol {

// Both texts are supplied by the caller; the record does not fetch them from KovraProtocol itself.
class StatusResult {
 public:
  StatusResult(std::string version, std::string protocol);

  // Like the other accessors here, this returns a reference into the record, valid only while the
  // record lives and is not assigned to.
  [[nodiscard]] const std::string& Version() const noexcept { return version_; }
  [[nodiscard]] const std::string& Protocol() const noexcept { return protocol_; }

  bool operator==(const StatusResult&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string version_;
  std::string protocol_;
};

// One element of a CertificateListResult. The three members are all plain strings, so swapped
// constructor arguments would compile unnoticed.
class CertificateEntry {
 public:
  CertificateEntry(std::string certificateId, std::string certificate, std::string source);

  [[nodiscard]] const std::string& CertificateId() const noexcept { return certificateId_; }
  [[nodiscard]] const std::string& Certificate() const noexcept { return certificate_; }  // base64 of the DER
  [[nodiscard]] const std::string& Source() const noexcept { return source_; }            // "store" or "file"

  // Compares the texts exactly; the certificate's base64 is not decoded for this.
  bool operator==(const CertificateEntry&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string certificateId_;
  std::string certificate_;
  std::string source_;
};

// May be empty, which is written as an empty array and not as an error.
class CertificateListResult {
 public:
  explicit CertificateListResult(std::vector<CertificateEntry> certificates);

  [[nodiscard]] const std::vector<CertificateEntry>& Certificates() const noexcept { return certificates_; }

  // Order counts: the same entries in another sequence make an unequal result.
  bool operator==(const CertificateListResult&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::vector<CertificateEntry> certificates_;
};

// Names the algorithm in three separate texts, written as the nested "signatureAlgorithm" object
// of a SignResult.
class SignatureAlgorithm {
 public:
  SignatureAlgorithm(std::string cryptoAlgorithm, std::string hashFunction, std::string paddingScheme);

  // "RSA", "SHA-256", "PKCS1.5": the algorithm of every signature this program makes.
  [[nodiscard]] static const SignatureAlgorithm& Default();

  [[nodiscard]] const std::string& CryptoAlgorithm() const noexcept { return cryptoAlgorithm_; }
  [[nodiscard]] const std::string& HashFunction() const noexcept { return hashFunction_; }
  [[nodiscard]] const std::string& PaddingScheme() const noexcept { return paddingScheme_; }

  bool operator==(const SignatureAlgorithm&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string cryptoAlgorithm_;
  std::string hashFunction_;
  std::string paddingScheme_;
};

// One element of a SignResult; the id travels beside the signature so that the receiver can tell
// the entries apart without relying on position.
class SignatureEntry {
 public:
  SignatureEntry(std::string id, std::string signature);

  [[nodiscard]] const std::string& Id() const noexcept { return id_; }
  [[nodiscard]] const std::string& Signature() const noexcept { return signature_; }  // base64

  bool operator==(const SignatureEntry&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string id_;
  std::string signature_;
};

class SignResult {
 public:
  // The type needs the Protocol:: prefix throughout this class, because the accessor
  // SignatureAlgorithm() has the same name and hides it.
  SignResult(Protocol::SignatureAlgorithm signatureAlgorithm, std::vector<SignatureEntry> signatures);

  [[nodiscard]] const Protocol::SignatureAlgorithm& SignatureAlgorithm() const noexcept { return signatureAlgorithm_; }
  [[nodiscard]] const std::vector<SignatureEntry>& Signatures() const noexcept { return signatures_; }

  bool operator==(const SignResult&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  // Held by value, so a result built from SignatureAlgorithm::Default() has its own copy.
  Protocol::SignatureAlgorithm signatureAlgorithm_;
  std::vector<SignatureEntry> signatures_;
};

// The code is the part for programs to test and the message the part to read; both are kept as
// given.
class ErrorBody {
 public:
  ErrorBody(std::string code, std::string message);

  [[nodiscard]] const std::string& Code() const noexcept { return code_; }
  [[nodiscard]] const std::string& Message() const noexcept { return message_; }

  bool operator==(const ErrorBody&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string code_;
  std::string message_;
};

// Wraps the body in one more level so that the JSON has a single top-level "error" member.
class ErrorResponse {
 public:
  explicit ErrorResponse(ErrorBody error);

  [[nodiscard]] const ErrorBody& Error() const noexcept { return error_; }

  bool operator==(const ErrorResponse&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  ErrorBody error_;
};

}  // namespace Zentravo::Kovra::Core::Protocol
