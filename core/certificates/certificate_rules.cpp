/*
 * Derives display names from a certificate and decides whether it can be offered for signing. A
 * name goes from SimpleName, through OneLineName when that gives nothing visible, to a final
 * Sanitize. The verdict comes from Apply, which runs its checks in a fixed order and returns the
 * first that fails. The helpers raise when a part cannot be decoded; Evaluate turns that into
 * Unreadable, whereas the display-name methods let exceptions through.
 */
#include "core/certificates/certificate_rules.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <ctime>
#include <optional>

#include "core/certificates/certificate_text.hpp"
#include "core/prompts/safe_text.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using Runtime::CryptographicException;

namespace {

using Runtime::UniqueHandle;

// ---- display names -------------------------------------------------------------------

int TypeOf(const X509_NAME_ENTRY* entry) { return OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)); }

// A value that cannot be turned into UTF-8 becomes empty, which DisplayName later treats like a
// missing name.
std::string ValueOf(const X509_NAME_ENTRY* entry) {
  return Utf8Text(*X509_NAME_ENTRY_get_data(entry)).value_or(std::string());
}

bool IsSimpleNameType(int nid) {
  return nid == NID_commonName || nid == NID_organizationalUnitName || nid == NID_organizationName ||
         nid == NID_pkcs9_emailAddress;
}

// Picks one attribute to stand for the whole name. The last common name wins, even when its value
// is empty. A name made solely of organization, unit and email attributes goes to the
// alternative-name email instead: "O=Org" does, while "C=PT, O=Org" gives "Org" and "C=PT,
// L=Porto" gives "Porto".
std::optional<std::string> SimpleName(const X509_NAME* name, const X509* certificate, int alternativeNameNid) {
  const int count = X509_NAME_entry_count(name);
  for (int i = count - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (TypeOf(entry) == NID_commonName) {
      return ValueOf(entry);
    }
  }

  // Remembers the last attribute outside the four simple types; its presence decides the branch
  // below, and its value is the last resort.
  const X509_NAME_ENTRY* lastOther = nullptr;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (!IsSimpleNameType(TypeOf(entry))) {
      lastOther = entry;
    }
  }
  if (lastOther == nullptr) {
    return FirstAlternativeEmail(*certificate, alternativeNameNid);
  }
  for (const int preferred : {NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    // Starting at -1 searches from the beginning, so the first attribute of a type is taken here,
    // unlike the common name.
    const int index = X509_NAME_get_index_by_NID(name, preferred, -1);
    if (index >= 0) {
      return ValueOf(X509_NAME_get_entry(name, index));
    }
  }
  return ValueOf(lastOther);
}

// The cases listed replace OpenSSL's own short names, such as "ST" for a state or "GN" for a given
// name. A type OpenSSL does not know is written as its dotted number.
std::string ShortTypeName(const ASN1_OBJECT* type) {
  const int nid = OBJ_obj2nid(type);
  switch (nid) {
    case NID_stateOrProvinceName:
      return "S";
    case NID_pkcs9_emailAddress:
      return "E";
    case NID_givenName:
      return "G";
    case NID_title:
      return "T";
    case NID_streetAddress:
      return "STREET";
    case NID_serialNumber:
      return "SERIALNUMBER";
    case NID_undef:
      break;
    default:
      if (const char* shortName = OBJ_nid2sn(nid)) {
        return shortName;
      }
      break;
  }
  const int length = OBJ_obj2txt(nullptr, 0, type, 1);
  if (length <= 0) {
    return "?";
  }
  // The measured length leaves out the terminator: "1.2.3" needs 5 characters and a buffer of 6,
  // cut back to 5 afterwards.
  std::string dotted(static_cast<std::size_t>(length) + 1, '\0');
  OBJ_obj2txt(dotted.data(), length + 1, type, 1);
  dotted.resize(static_cast<std::size_t>(length));
  return dotted;
}

// "CN=Ana, O=Org, C=PT": the attributes from the last to the first, values unescaped.
std::string OneLineName(const X509_NAME* name) {
  std::string text;
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (!text.empty()) {
      text += ", ";
    }
    text += ShortTypeName(X509_NAME_ENTRY_get_object(entry));
    text += '=';
    text += ValueOf(entry);
  }
  return text;
}

bool IsBlank(const std::optional<std::string>& text) { return !text || Runtime::Text::IsBlank(*text); }

std::string DisplayName(const Certificate& certificate, bool issuer) {
  const X509* x509 = certificate.Native();
  const X509_NAME* name = issuer ? X509_get_issuer_name(x509) : X509_get_subject_name(x509);
  std::optional<std::string> text = SimpleName(name, x509, issuer ? NID_issuer_alt_name : NID_subject_alt_name);
  // SimpleName may return no value, but OneLineName always gives a string, so the dereference
  // below holds.
  if (IsBlank(text)) {
    text = OneLineName(name);
  }
  return Prompts::SafeText::Sanitize(*text);
}

// ---- acceptance rules ----------------------------------------------------------------

// Only the rsaEncryption identifier counts: an RSASSA-PSS key cannot make the PKCS#1 v1.5
// signatures we produce. The key itself must also be readable.
bool HasRsaPublicKey(const X509* certificate) {
  const X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(certificate);
  ASN1_OBJECT* algorithm = nullptr;
  // The algorithm object stays owned by the certificate and must not be freed here.
  if (publicKey == nullptr || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, publicKey) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot read the public key algorithm");
  }
  if (OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
    return false;
  }
  // Decoded after the identifier check, so another key type yields false, while a damaged RSA key
  // raises. X509_PUBKEY_get returns a reference of our own, which the handle releases.
  const EvpPkeyPtr key(X509_PUBKEY_get(publicKey));
  if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1) {
    throw CryptographicException::FromOpenSsl("Cannot read the RSA public key");
  }
  return true;
}

std::chrono::sys_seconds ToTimePoint(const ASN1_TIME* time) {
  std::tm parts{};
  // A null time would make OpenSSL read the current time instead.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot read the validity period");
  }
  // tm counts years from 1900 and months from 0: 130 and 0 mean January 2030. The fields are in
  // UTC, as sys_days expects.
  const std::chrono::year_month_day date{std::chrono::year{parts.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
  if (!date.ok()) {
    throw CryptographicException("The validity period holds an impossible date.", -1);
  }
  return std::chrono::sys_days{date} + std::chrono::hours{parts.tm_hour} + std::chrono::minutes{parts.tm_min} +
         std::chrono::seconds{parts.tm_sec};
}

// Both limits belong to the period. Compared in whole seconds: the clock's nanoseconds reach
// only from 1677 to 2262, while a certificate may last until 9999-12-31 (the usual "never
// expires") or start before 1677, and converting those would overflow.
bool IsValidAt(const X509* certificate, std::chrono::system_clock::time_point now) {
  // Rounding down loses the fraction, so onTheSecond keeps whether there was one. With an end of
  // 12:00:00, a clock at exactly 12:00:00 is accepted and one at 12:00:00.5 is not. The start
  // needs no such care, being a whole second itself.
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  const bool onTheSecond = second == now;
  const std::chrono::sys_seconds notAfter = ToTimePoint(X509_get0_notAfter(certificate));
  return second >= ToTimePoint(X509_get0_notBefore(certificate)) &&
         (second < notAfter || (second == notAfter && onTheSecond));
}

// A certificate without a key-usage extension allows every use; otherwise the first such
// extension decides, by its nonRepudiation (contentCommitment) bit alone.
bool AllowsNonRepudiation(const X509* certificate) {
  const int index = X509_get_ext_by_NID(certificate, NID_key_usage, -1);
  if (index < 0) {
    return true;
  }
  const ASN1_OCTET_STRING* content = X509_EXTENSION_get_data(X509_get_ext(certificate, index));
  const unsigned char* begin = ASN1_STRING_get0_data(content);
  const long length = ASN1_STRING_length(content);
  const unsigned char* cursor = begin;
  const UniqueHandle<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage(d2i_ASN1_BIT_STRING(nullptr, &cursor, length));
  // Bytes left over after the bit string also make the extension undecodable.
  if (!usage || cursor != begin + length) {
    throw CryptographicException::FromOpenSsl("Cannot decode the key usage");
  }
  // Bits count from the most significant one: a first byte of C0 sets bits 0 and 1 and passes, 80
  // sets bit 0 alone and fails. A bit beyond the string's end reads as 0.
  constexpr int nonRepudiationBit = 1;
  return ASN1_BIT_STRING_get_bit(usage.get(), nonRepudiationBit) == 1;
}

// The order decides which reason is reported: an expired certificate without a key gives
// NoPrivateKey. The private key is tested for presence alone; the RSA check looks at the public
// key in the certificate.
CertificateRejection Apply(const Certificate& certificate, std::chrono::system_clock::time_point now) {
  if (!certificate.HasPrivateKey()) {
    return CertificateRejection::NoPrivateKey;
  }
  const X509* x509 = certificate.Native();
  if (!HasRsaPublicKey(x509)) {
    return CertificateRejection::NotRsa;
  }
  if (!IsValidAt(x509, now)) {
    return CertificateRejection::NotValidNow;
  }
  if (!AllowsNonRepudiation(x509)) {
    return CertificateRejection::KeyUsageWithoutNonRepudiation;
  }
  return CertificateRejection::None;
}

}  // namespace

std::string CertificateRules::SubjectDisplayName(const Certificate& certificate) {
  return DisplayName(certificate, false);
}

std::string CertificateRules::IssuerDisplayName(const Certificate& certificate) {
  return DisplayName(certificate, true);
}

// A disposed certificate ends as Unreadable too, since HasPrivateKey raises inside the try. Being
// noexcept, this must keep catching everything: an exception that escaped would end the process.
CertificateRejection CertificateRules::Evaluate(const Certificate& certificate,
                                                std::chrono::system_clock::time_point now) noexcept {
  try {
    return Apply(certificate, now);
  } catch (...) {
    // Whatever went wrong, the certificate cannot be used; the verdict says so.
    ERR_clear_error();
    return CertificateRejection::Unreadable;
  }
}

}  // namespace Zentravo::Kovra::Core::Certificates
