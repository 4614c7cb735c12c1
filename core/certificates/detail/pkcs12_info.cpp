/*
 * Decodes the outer PFX structure into a Pkcs12Info without needing a password. OpenSSL first
 * parses the whole input, then the version and authenticated safe are read again from the same
 * bytes to settle the integrity mode and unpack the content infos. Decode records the mode but
 * does not check the MAC.
 */
#include "pkcs12_info.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>
#include <exception>
#include <string>
#include <utility>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using namespace Pkcs12Detail;
using Protocol::KovraException;
using Runtime::CryptographicException;

namespace {

constexpr const char* NotPkcs12Message = "The file is not a PKCS#12 certificate file.";
constexpr long PfxVersion = 3;

// Keeps the outward message the same for the different decoding failures and attaches the specific
// one as the nested cause.
[[noreturn]] void ThrowNotPkcs12(const CryptographicException& cause) {
  throw KovraException(Protocol::ErrorCodes::InvalidArgument, NotPkcs12Message, std::make_exception_ptr(cause));
}

}  // namespace

Pkcs12Info::Pkcs12Info(Pkcs12IntegrityMode mode, Pkcs12Ptr pfx, Pkcs7StackPtr contents)
    : mode_(mode), pfx_(std::move(pfx)), contents_(std::move(contents)) {}

Pkcs12Info Pkcs12Info::Decode(std::span<const std::uint8_t> data) {
  // OpenSSL takes the length as a long, which has 32 bits on some platforms, so the cast below
  // needs this bound.
  if (data.size() > static_cast<std::size_t>(LONG_MAX)) {
    ThrowNotPkcs12(CryptographicException("The file is too large to decode.", -1));
  }
  const long size = static_cast<long>(data.size());
  const unsigned char* const begin = data.data();
  const unsigned char* const end = begin + data.size();

  const unsigned char* cursor = begin;
  Pkcs12Ptr pfx(d2i_PKCS12(nullptr, &cursor, size));
  if (!pfx) {
    ThrowNotPkcs12(CryptographicException::FromOpenSsl("Cannot decode the PFX structure"));
  }
  // Decoding leaves the cursor just past the structure; with three extra bytes it stops at end - 3
  // and the file is refused.
  if (cursor != end) {
    throw KovraException::InvalidArgument(NotPkcs12Message);
  }

  // OpenSSL keeps the version and the authenticated safe to itself, so read them again
  // from the bytes it has just accepted: PFX ::= SEQUENCE { version, authSafe, macData? }.
  cursor = begin;
  long contentLength = 0;
  int tag = 0;
  int tagClass = 0;
  // Steps over the outer tag and length so that the cursor rests on the version. Bit 0x80 in the
  // result marks a bad header. The reads that follow are bounded by the end of the data, not by
  // contentLength.
  if ((ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, size) & 0x80) != 0) {
    ThrowNotPkcs12(CryptographicException::FromOpenSsl("Cannot read the PFX header"));
  }
  const Asn1IntegerPtr version(d2i_ASN1_INTEGER(nullptr, &cursor, end - cursor));
  if (!version) {
    ThrowNotPkcs12(CryptographicException::FromOpenSsl("Cannot read the PFX version"));
  }
  if (ASN1_INTEGER_get(version.get()) != PfxVersion) {
    ThrowNotPkcs12(CryptographicException("Unsupported PFX version.", -1));
  }
  const Pkcs7Ptr authSafe(d2i_PKCS7(nullptr, &cursor, end - cursor));
  if (!authSafe) {
    ThrowNotPkcs12(CryptographicException::FromOpenSsl("Cannot read the authenticated safe"));
  }

  const bool hasMac = PKCS12_mac_present(pfx.get()) == 1;
  Pkcs12IntegrityMode mode = Pkcs12IntegrityMode::None;
  const ASN1_OCTET_STRING* safeBytes = nullptr;
  switch (OBJ_obj2nid(authSafe->type)) {
    case NID_pkcs7_data:
      mode = hasMac ? Pkcs12IntegrityMode::Password : Pkcs12IntegrityMode::None;
      // Points into authSafe, which must stay alive until the content infos are unpacked below.
      safeBytes = authSafe->d.data;
      break;
    case NID_pkcs7_signed: {
      if (hasMac) {
        ThrowNotPkcs12(CryptographicException("A signed PFX cannot carry MAC data.", -1));
      }
      mode = Pkcs12IntegrityMode::PublicKey;
      const PKCS7_SIGNED* signedData = authSafe->d.sign;
      const PKCS7* inner = signedData != nullptr ? signedData->contents : nullptr;
      // Signed data wraps the safe once more; if the inner content is not plain data, safeBytes
      // stays null and is refused below.
      if (inner != nullptr && OBJ_obj2nid(inner->type) == NID_pkcs7_data) {
        safeBytes = inner->d.data;
      }
      break;
    }
    default:
      ThrowNotPkcs12(CryptographicException("The authenticated safe is neither data nor signed data.", -1));
  }
  if (safeBytes == nullptr) {
    ThrowNotPkcs12(CryptographicException("The authenticated safe has no content.", -1));
  }

  Pkcs7StackPtr contents(static_cast<STACK_OF(PKCS7)*>(
      ASN1_item_unpack(safeBytes, ASN1_ITEM_rptr(PKCS12_AUTHSAFES))));
  if (!contents) {
    ThrowNotPkcs12(CryptographicException::FromOpenSsl("Cannot decode the authenticated safe"));
  }
  return Pkcs12Info(mode, std::move(pfx), std::move(contents));
}

}  // namespace Zentravo::Kovra::Core::Certificates
