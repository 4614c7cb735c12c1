/*
 * Reads text out of OpenSSL's ASN.1 structures and reports a failure as an absent value, clearing
 * the OpenSSL error queue when a conversion or decoding fails. FirstAlternativeEmail finds and
 * decodes the extension, then hands the address to Utf8Text.
 */
#include "core/certificates/certificate_text.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstddef>

#include "core/runtime/openssl_memory.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Certificates {

std::optional<std::string> Utf8Text(const ASN1_STRING& value) {
  unsigned char* converted = nullptr;
  const int length = ASN1_STRING_to_UTF8(&converted, &value);
  // Takes the buffer OpenSSL allocated before the result is examined, so each way out frees it.
  const Runtime::OpenSslMemory<unsigned char> owner(converted);
  if (length < 0 || converted == nullptr) {
    ERR_clear_error();
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(length));
}

std::optional<std::string> FirstAlternativeEmail(const X509& certificate, int alternativeNameNid) {
  const int index = X509_get_ext_by_NID(&certificate, alternativeNameNid, -1);
  if (index < 0) {
    return std::nullopt;
  }
  const Runtime::UniqueHandle<GENERAL_NAMES, GENERAL_NAMES_free> names(
      static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(X509_get_ext(&certificate, index))));
  if (!names) {
    ERR_clear_error();
    return std::nullopt;
  }
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_EMAIL) {
      // The first address decides the result: if it cannot be converted, later ones are not tried.
      return Utf8Text(*name->d.rfc822Name);
    }
  }
  return std::nullopt;
}

}  // namespace Zentravo::Kovra::Core::Certificates
