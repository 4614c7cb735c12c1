/*
 * Keeps the session's certificates in two maps under one mutex: identifier to certificate, and
 * origin with thumbprint to identifier. Add consults the second map before it writes to both, so a
 * repeated certificate resolves to its first identifier, while TryGet reads only the first map.
 * Dispose sets a flag under the same mutex, after which Add throws and TryGet finds nothing.
 */
#include "core/certificates/certificate_session.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/hex.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using Runtime::ArgumentException;
using Runtime::ArgumentNullException;
using Runtime::CryptographicException;
using Runtime::ObjectDisposedException;

namespace {

// SHA-256 of the DER encoding as 64 uppercase hexadecimal digits.
std::string Thumbprint(const Certificate& certificate) {
  const std::vector<std::uint8_t> der = certificate.Der();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_Digest(der.data(), der.size(), digest.data(), &digestLength, EVP_sha256(), nullptr) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot compute the certificate thumbprint");
  }
  return Runtime::HexText(std::span(digest).first(digestLength), Runtime::HexCase::Upper);
}

}  // namespace

CertificateSession::~CertificateSession() { Dispose(); }

std::string CertificateSession::Add(std::unique_ptr<Certificates::Certificate>& certificate, CertificateOrigin origin) {
  if (!certificate) {
    throw ArgumentNullException("certificate");
  }
  // The origin is part of the key, so one certificate arriving from two origins gets two
  // identifiers. Hashing happens before the lock is taken, which keeps other threads from waiting
  // on it.
  auto key = std::make_pair(origin, Thumbprint(*certificate));

  const std::lock_guard lock(mutex_);
  if (disposed_) {
    throw ObjectDisposedException("The certificate session has been disposed.");
  }
  // This test comes before the size check, so a full session still answers for a certificate it
  // already knows.
  if (const auto known = idsByKey_.find(key); known != idsByKey_.end()) {
    certificate->Dispose();
    certificate.reset();
    return known->second;
  }
  if (certificatesById_.size() >= MaxCertificates) {
    throw Protocol::KovraException::InvalidArgument("Too many certificates in this session.");
  }
  std::string id = NewId();
  if (certificatesById_.contains(id)) {
    // 128 random bits do not repeat in practice; should they, the registration fails
    // rather than replace a certificate the browser already knows.
    throw ArgumentException("An item with the same key has already been added.", "key");
  }
  // Ownership leaves the caller only here, after every check that can refuse the certificate.
  std::shared_ptr<Certificates::Certificate> owned(std::move(certificate));
  certificatesById_.emplace(id, Entry{owned, SessionCertificate(id, owned, origin)});
  idsByKey_.emplace(std::move(key), id);
  return id;
}

std::optional<SessionCertificate> CertificateSession::TryGet(const std::optional<std::string>& id) const {
  const std::lock_guard lock(mutex_);
  if (disposed_ || !id) {
    return std::nullopt;
  }
  const auto found = certificatesById_.find(*id);
  if (found == certificatesById_.end()) {
    return std::nullopt;
  }
  return found->second.Record;
}

void CertificateSession::Dispose() noexcept {
  const std::lock_guard lock(mutex_);
  if (disposed_) {
    return;
  }
  disposed_ = true;
  for (auto& [id, entry] : certificatesById_) {
    // Disposed explicitly, because clearing the maps only drops the session's shared references to
    // the object.
    entry.Owned->Dispose();
  }
  certificatesById_.clear();
  idsByKey_.clear();
}

std::string CertificateSession::NewId() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw CryptographicException::FromOpenSsl("Cannot draw random bytes for a certificate identifier");
  }
  // Sixteen bytes encode to 24 Base64 characters, the last two being padding; removing them leaves
  // 22.
  std::string id = Runtime::Base64::Encode(bytes);
  while (!id.empty() && id.back() == '=') {
    id.pop_back();
  }
  for (char& c : id) {
    if (c == '+') {
      c = '-';
    } else if (c == '/') {
      c = '_';
    }
  }
  return id;
}

}  // namespace Zentravo::Kovra::Core::Certificates
