#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using X509Ptr = Runtime::UniqueHandle<X509, X509_free>;
using EvpPkeyPtr = Runtime::UniqueHandle<EVP_PKEY, EVP_PKEY_free>;

// An X.509 certificate with an optional private key, held in memory only.
// It has one owner; disposing it releases the key at once, and any later use of a
// disposed certificate raises ObjectDisposedException.
class Certificate {
 public:
  explicit Certificate(X509Ptr certificate, EvpPkeyPtr privateKey = nullptr);

  // Parses a DER-encoded certificate; raises CryptographicException when it is not one.
  static std::unique_ptr<Certificate> FromDer(std::span<const std::uint8_t> der);

  Certificate(Certificate&&) noexcept = default;
  Certificate& operator=(Certificate&&) noexcept = default;
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  ~Certificate() = default;

  [[nodiscard]] const X509* Native() const;
  [[nodiscard]] bool HasPrivateKey() const;
  // The private key, or nullptr when the certificate has none.
  [[nodiscard]] EVP_PKEY* PrivateKey() const;
  // A new reference to the private key (nullptr when there is none), owned by the caller.
  [[nodiscard]] EvpPkeyPtr SharePrivateKey() const;
  [[nodiscard]] std::vector<std::uint8_t> Der() const;

  void Dispose() noexcept;
  [[nodiscard]] bool IsDisposed() const noexcept { return certificate_ == nullptr; }

  // Two certificate objects are equal when their issuer names and serial numbers are.
  [[nodiscard]] bool operator==(const Certificate& other) const;
  // "[Subject] <one-line subject> [Issuer] <one-line issuer> [Serial Number] <hex>".
  [[nodiscard]] std::string ToString() const;

 private:
  void ThrowIfDisposed() const;

  X509Ptr certificate_;
  EvpPkeyPtr privateKey_;
};

}  // namespace Zentravo::Kovra::Core::Certificates
