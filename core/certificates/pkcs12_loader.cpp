/*
 * Turns PKCS#12 bytes into certificates in stages: decode the file, check its password MAC if it
 * has one, decrypt the contents within the limits, then build the certificate objects. Load runs
 * all the stages and sorts failures into a WrongPassword result or an exception. ReadCertificates
 * leaves out the MAC check and the sorting, so it suits a file and password that Load has already
 * accepted. Nothing is kept between calls except OpenSSL's process-wide providers.
 */
#include "core/certificates/pkcs12_loader.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "detail/pkcs12_contents.hpp"
#include "detail/pkcs12_info.hpp"
#include "detail/pkcs12_mac.hpp"
#include "detail/pkcs12_password.hpp"
#include "detail/pkcs12_providers.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using Pkcs12Detail::Pkcs12Password;
using Protocol::ErrorCodes::InvalidArgument;
using Protocol::KovraException;
using Runtime::CryptographicException;

namespace {

Pkcs12LoadResult WrongPassword() { return Pkcs12LoadResult(Pkcs12LoadStatus::WrongPassword, {}); }

// The decoded file, refused by its size before anything is decoded.
Pkcs12Info DecodeFile(std::span<const std::uint8_t> data) {
  // A file of exactly 1,048,576 bytes still passes; one byte more is refused.
  if (data.size() > Pkcs12Loader::MaxFileBytes) {
    throw KovraException::InvalidArgument("The certificate file is too large.");
  }
  Pkcs12Providers::EnsureLoaded();
  return Pkcs12Info::Decode(data);
}

}  // namespace

bool Pkcs12Loader::OpensWithoutPassword(std::span<const std::uint8_t> data) {
  // Declared first so that it is destroyed last, after the decoded file has been released.
  const Pkcs12Detail::ErrorQueueScope errorQueue;
  Pkcs12Providers::EnsureLoaded();
  const Pkcs12Info info = Pkcs12Info::Decode(data);
  // Without a password MAC there is nothing to test a password against, so the answer is no and no
  // decryption is tried.
  if (info.Mode() != Pkcs12IntegrityMode::Password) {
    return false;
  }
  return Pkcs12Mac::Verifies(info, Pkcs12Password(std::nullopt)) ||
         Pkcs12Mac::Verifies(info, Pkcs12Password(std::string_view("")));
}

Pkcs12LoadResult Pkcs12Loader::Load(std::span<const std::uint8_t> data,
                                    const std::optional<std::string_view>& password,
                                    const std::optional<Pkcs12Limits>& limits) {
  const Pkcs12Detail::ErrorQueueScope errorQueue;
  const Pkcs12Info info = DecodeFile(data);
  const Pkcs12Password pkcs12Password(password);
  // A file without a password MAC goes straight on to decryption, which is then the only test of
  // the password.
  if (info.Mode() == Pkcs12IntegrityMode::Password && !Pkcs12Mac::Verifies(info, pkcs12Password)) {
    return WrongPassword();
  }

  std::vector<Pkcs12Entry> entries;
  try {
    entries = Pkcs12Contents::Read(info, pkcs12Password, limits.value_or(Pkcs12Limits::Default()));
  } catch (const Pkcs12LimitException& error) {
    throw KovraException(InvalidArgument, "Unsupported PKCS#12 file (exceeds the loader limits): " + error.Message(),
                         std::current_exception());
  } catch (const CryptographicException& error) {
    // Without a MAC nothing tells a wrong password from a damaged file: a failed decryption
    // is taken for a wrong password.
    if (info.Mode() != Pkcs12IntegrityMode::Password) {
      return WrongPassword();
    }
    // The MAC has already verified with this password, so the failure is put down to the file.
    throw KovraException(InvalidArgument, "Unsupported PKCS#12 file: " + error.Message(), std::current_exception());
  }

  // The result lists the last certificate bag first; certificates without a key are
  // dropped (and so released) here.
  Pkcs12LoadResult::CertificateList kept;
  // With bags A, B, C and no key for B, the result is C, A.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->PrivateKey) {
      kept.push_back(std::make_unique<Certificate>(std::move(entry->Certificate), std::move(entry->PrivateKey)));
    }
  }
  // A Loaded result therefore holds at least one certificate.
  if (kept.empty()) {
    throw KovraException(Protocol::ErrorCodes::NoPrivateKey, "The certificate file has no private key.");
  }
  return Pkcs12LoadResult(Pkcs12LoadStatus::Loaded, std::move(kept));
}

Pkcs12LoadResult::CertificateList Pkcs12Loader::ReadCertificates(std::span<const std::uint8_t> data,
                                                                 const std::optional<std::string_view>& password,
                                                                 const std::optional<Pkcs12Limits>& limits) {
  const Pkcs12Detail::ErrorQueueScope errorQueue;
  const Pkcs12Info info = DecodeFile(data);
  // Failures leave here as thrown: a wrong password surfaces as an exception, not as a status.
  std::vector<Pkcs12Entry> entries =
      Pkcs12Contents::Read(info, Pkcs12Password(password), limits.value_or(Pkcs12Limits::Default()));
  Pkcs12LoadResult::CertificateList certificates;
  certificates.reserve(entries.size());
  // Bags A, B, C stay A, B, C, so positions here do not match those in Load's reversed, filtered
  // list.
  for (Pkcs12Entry& entry : entries) {
    certificates.push_back(std::make_unique<Certificate>(std::move(entry.Certificate), std::move(entry.PrivateKey)));
  }
  return certificates;
}

}  // namespace Zentravo::Kovra::Core::Certificates
