/*
 * Reads the MAC parameters of a PKCS#12 file and checks a password against them. Verifies
 * validates the digest, the value's length and the iteration count before it lets OpenSSL derive a
 * key, and Iterations lets Pkcs12Contents::Read compare the count with its limit.
 */
#include "pkcs12_mac.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <array>
#include <climits>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using namespace Pkcs12Detail;
using Runtime::CryptographicException;

namespace {

// These pointers are borrowed from the PKCS12 object in Pkcs12Info and are valid only while it
// lives.
struct MacData {
  const ASN1_OCTET_STRING* Value = nullptr;
  const X509_ALGOR* Algorithm = nullptr;
  const ASN1_INTEGER* Iterations = nullptr;
};

MacData ReadMacData(const Pkcs12Info& info) noexcept {
  MacData mac;
  const ASN1_OCTET_STRING* salt = nullptr;
  PKCS12_get0_mac(&mac.Value, &mac.Algorithm, &salt, &mac.Iterations, info.Pfx());
  return mac;
}

bool IsSupportedDigest(int nid) noexcept {
  switch (nid) {
    case NID_md5:
    case NID_sha1:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::int64_t Pkcs12Mac::Iterations(const Pkcs12Info& info) noexcept {
  const MacData mac = ReadMacData(info);
  // The count is optional in the file format and defaults to 1, so an absent one is not an error.
  return mac.Iterations != nullptr ? ReadIterationCount(mac.Iterations) : 1;
}

// False means only that the computed MAC differs, as with a wrong password; absent or unusable MAC
// data throws instead.
bool Pkcs12Mac::Verifies(const Pkcs12Info& info, const Pkcs12Password& password) {
  const MacData mac = ReadMacData(info);
  if (mac.Value == nullptr || mac.Algorithm == nullptr) {
    throw CryptographicException("The PKCS#12 file has no MAC.", -1);
  }
  const ASN1_OBJECT* digestObject = nullptr;
  X509_ALGOR_get0(&digestObject, nullptr, nullptr, mac.Algorithm);
  const int digestNid = OBJ_obj2nid(digestObject);
  if (!IsSupportedDigest(digestNid)) {
    throw CryptographicException("The PKCS#12 MAC uses an unsupported digest algorithm.", -1);
  }
  const int digestSize = EVP_MD_get_size(EVP_get_digestbynid(digestNid));
  // A SHA-256 MAC must hold 32 bytes, so a 20-byte value throws here. The comparison below relies
  // on this to stay within the stored value.
  if (digestSize <= 0 || ASN1_STRING_length(mac.Value) != digestSize) {
    throw CryptographicException("The PKCS#12 MAC value has the wrong length.", -1);
  }
  const std::int64_t iterations = Iterations(info);
  if (iterations < 1) {
    throw CryptographicException("The PKCS#12 MAC iteration count is not positive.", -1);
  }
  // OpenSSL derives the MAC key with an int count; a larger one would silently shrink.
  if (iterations > INT_MAX) {
    throw CryptographicException("The PKCS#12 MAC iteration count is too large.", -1);
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> expected{};
  unsigned int expectedLength = 0;
  if (PKCS12_gen_mac(info.Pfx(), password.Data(), password.Length(), expected.data(), &expectedLength) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot compute the PKCS#12 MAC");
  }
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return expectedLength == static_cast<unsigned int>(digestSize) &&
         CRYPTO_memcmp(expected.data(), ASN1_STRING_get0_data(mac.Value), expectedLength) == 0;
}

}  // namespace Zentravo::Kovra::Core::Certificates
