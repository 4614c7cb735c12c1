/*
 * Wraps an OpenSSL certificate and its optional key in one owner, from decoding DER to encoding it
 * again. A null certificate_ is the whole disposed state: the accessors test it through
 * ThrowIfDisposed before they touch OpenSSL, while comparison and ToString handle it without
 * raising. Pointers from Native and PrivateKey are borrowed and end with the object, whereas
 * SharePrivateKey hands out a reference that outlives it.
 */
#include "core/certificates/certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>

#include <climits>
#include <utility>

#include "core/runtime/errors.hpp"
#include "core/runtime/openssl_memory.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using Runtime::ArgumentNullException;
using Runtime::CryptographicException;
using Runtime::ObjectDisposedException;

Certificate::Certificate(X509Ptr certificate, EvpPkeyPtr privateKey)
    : certificate_(std::move(certificate)), privateKey_(std::move(privateKey)) {
  if (!certificate_) {
    throw ArgumentNullException("certificate");
  }
}

std::unique_ptr<Certificate> Certificate::FromDer(std::span<const std::uint8_t> der) {
  // d2i_X509 takes a long, so a larger size would change value in the cast.
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) {
    throw CryptographicException("The certificate is too large.", -1);
  }
  const unsigned char* cursor = der.data();
  X509Ptr parsed(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // The decoder leaves the cursor after what it parsed; a valid certificate followed by extra
  // bytes is refused too.
  if (!parsed || cursor != der.data() + der.size()) {
    throw CryptographicException::FromOpenSsl("Cannot decode the certificate");
  }
  return std::make_unique<Certificate>(std::move(parsed));
}

void Certificate::ThrowIfDisposed() const {
  if (IsDisposed()) {
    throw ObjectDisposedException("The certificate has been disposed.");
  }
}

const X509* Certificate::Native() const {
  ThrowIfDisposed();
  return certificate_.get();
}

bool Certificate::HasPrivateKey() const {
  ThrowIfDisposed();
  return privateKey_ != nullptr;
}

EVP_PKEY* Certificate::PrivateKey() const {
  ThrowIfDisposed();
  return privateKey_.get();
}

EvpPkeyPtr Certificate::SharePrivateKey() const {
  ThrowIfDisposed();
  if (!privateKey_) {
    return nullptr;
  }
  // Both handles free the key in the end, so the count goes up before the second one takes the
  // same pointer.
  if (EVP_PKEY_up_ref(privateKey_.get()) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot reference the private key");
  }
  return EvpPkeyPtr(privateKey_.get());
}

std::vector<std::uint8_t> Certificate::Der() const {
  ThrowIfDisposed();
  // The first call measures, the second writes. It advances the pointer it is given, hence the
  // separate cursor.
  const int length = i2d_X509(certificate_.get(), nullptr);
  if (length <= 0) {
    throw CryptographicException::FromOpenSsl("Cannot encode the certificate");
  }
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  i2d_X509(certificate_.get(), &cursor);
  return der;
}

void Certificate::Dispose() noexcept {
  privateKey_.reset();
  certificate_.reset();
}

// A disposed certificate equals itself alone, which also keeps null pointers away from the OpenSSL
// calls below.
bool Certificate::operator==(const Certificate& other) const {
  if (IsDisposed() || other.IsDisposed()) {
    return this == &other;
  }
  return X509_NAME_cmp(X509_get_issuer_name(certificate_.get()), X509_get_issuer_name(other.certificate_.get())) == 0 &&
         ASN1_INTEGER_cmp(X509_get0_serialNumber(certificate_.get()), X509_get0_serialNumber(other.certificate_.get())) == 0;
}

namespace {
std::string OneLine(const X509_NAME* name) {
  const Runtime::UniqueHandle<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) {
    return {};
  }
  char* data = nullptr;
  // The text belongs to the BIO and has no terminator, so it is copied by size before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}
}  // namespace

std::string Certificate::ToString() const {
  if (IsDisposed()) {
    return "Certificate { disposed }";
  }
  std::string serial;
  // The hex has two digits per byte: serial 10 reads "0A". If a conversion fails, the serial stays
  // empty and the rest is still printed.
  const Runtime::UniqueHandle<BIGNUM, BN_free> number(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate_.get()), nullptr));
  if (number) {
    const Runtime::OpenSslMemory<char> hex(BN_bn2hex(number.get()));
    if (hex) {
      serial = hex.get();
    }
  }
  return "[Subject] " + OneLine(X509_get_subject_name(certificate_.get())) + " [Issuer] " +
         OneLine(X509_get_issuer_name(certificate_.get())) + " [Serial Number] " + serial;
}

}  // namespace Zentravo::Kovra::Core::Certificates
