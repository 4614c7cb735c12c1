#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

namespace Zentravo::Kovra::Core::Certificates {

// The string as UTF-8 text, unescaped, whatever its string type; nothing when it cannot be
// converted (a malformed BMPString, say).
[[nodiscard]] std::optional<std::string> Utf8Text(const ASN1_STRING& value);

// The first e-mail address (rfc822Name), in the extension's order, of the certificate's first
// extension of the kind `alternativeNameNid` (NID_subject_alt_name, NID_issuer_alt_name); an
// extension that cannot be decoded names no address.
[[nodiscard]] std::optional<std::string> FirstAlternativeEmail(const X509& certificate, int alternativeNameNid);

}  // namespace Zentravo::Kovra::Core::Certificates
