// The certificate commands of the command processor: "list-certificates" and
// "open-certificate-file", with the file reading and the password attempts they need.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "core/certificates/certificate_rules.hpp"
#include "core/certificates/pkcs12_loader.hpp"
#include "core/host/interaction.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/prompts/password_request.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

using Certificates::Certificate;
using Certificates::CertificateOrigin;
using Certificates::CertificateRejection;
using Certificates::CertificateRules;
using Certificates::Pkcs12LoadResult;
using Certificates::Pkcs12LoadStatus;
using Certificates::Pkcs12Loader;
using Protocol::KovraException;

constexpr std::size_t MaxCertificateFileBytes = 1'048'576;
constexpr std::int32_t MaxPasswordAttempts = 3;

// Registers every acceptable certificate and lists it; refused ones are dropped, and with
// them their keys. Should the session refuse one (it is full or has ended), the failure
// goes on, the certificates registered so far stay registered and the rest, owned by
// nothing once `certificates` is dropped, are released at once.
std::vector<Protocol::CertificateEntry> RegisterAcceptable(Certificates::CertificateSession& session,
                                                           std::vector<std::unique_ptr<Certificate>> certificates,
                                                           CertificateOrigin origin, std::string_view source,
                                                           Runtime::UtcTime now) {
  std::vector<Protocol::CertificateEntry> entries;
  for (std::unique_ptr<Certificate>& certificate : certificates) {
    if (CertificateRules::Evaluate(*certificate, now) != CertificateRejection::None) {
      certificate.reset();
      continue;
    }
    // Taken first: Add disposes a certificate the session already holds.
    std::string der = Runtime::Base64::Encode(certificate->Der());
    std::string id = session.Add(certificate, origin);
    entries.emplace_back(std::move(id), std::move(der), std::string(source));
  }
  return entries;
}

[[noreturn]] void ThrowCannotRead(std::exception_ptr cause) {
  throw KovraException(Protocol::ErrorCodes::InvalidArgument, "The chosen file cannot be read.", std::move(cause));
}

[[noreturn]] void ThrowCannotRead(const std::string& path, int error) {
  if (error == EACCES || error == EPERM) {
    ThrowCannotRead(
        std::make_exception_ptr(Runtime::UnauthorizedAccessException("Access to the path '" + path + "' is denied.")));
  }
  ThrowCannotRead(std::make_exception_ptr(Runtime::IOException(std::string(std::strerror(error)) + ": '" + path + "'")));
}

[[noreturn]] void ThrowNotRegular(const std::string& path) {
  ThrowCannotRead(std::make_exception_ptr(Runtime::IOException("The path '" + path + "' is not a regular file.")));
}

[[noreturn]] void ThrowTooLarge() { throw KovraException::InvalidArgument("The certificate file is too large."); }

// The file content may hold a key in the clear; it is wiped before it is let go.
class WipedBytes {
 public:
  explicit WipedBytes(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  [[nodiscard]] std::span<const std::uint8_t> View() const noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Zero-fills a password the moment it has been tried, whichever way the attempt ends.
class ZeroFillWhenTried {
 public:
  explicit ZeroFillWhenTried(Runtime::SecureBuffer& password) noexcept : password_(password) {}
  ZeroFillWhenTried(const ZeroFillWhenTried&) = delete;
  ZeroFillWhenTried& operator=(const ZeroFillWhenTried&) = delete;
  ~ZeroFillWhenTried() { password_.ZeroFill(); }

 private:
  Runtime::SecureBuffer& password_;
};

}  // namespace

std::vector<std::uint8_t> KovraCommandProcessor::ListCertificates(const Json::JsonElement& arguments) {
  static_cast<void>(ParseCommonArguments(arguments));
  const Runtime::UtcTime now = options_.TimeProvider()->GetUtcNow();
  return SerializeCertificateList(Protocol::CertificateListResult(
      RegisterAcceptable(session_, certificateSource_->GetCertificates(), CertificateOrigin::Store, "store", now)));
}

std::vector<std::uint8_t> KovraCommandProcessor::OpenCertificateFileAsync(const Json::JsonElement& arguments,
                                                                          std::stop_token cancellation) {
  const std::string language = NormalizeLanguage(ParseCommonArguments(arguments).Lang);

  const std::optional<std::string> path = Interaction::RunAsync<std::optional<std::string>>(
      [prompts = prompts_, language](std::stop_token token) {
        return prompts->PickCertificateFileAsync(language, std::move(token));
      },
      options_.InteractionTimeout(), options_.TimeProvider(), cancellation);
  if (!path || path->empty()) {
    throw KovraException(Protocol::ErrorCodes::UserCancelled, "The user cancelled the file dialog.");
  }

  const WipedBytes content(ReadCertificateFile(*path));
  const std::string fileName = path->substr(path->rfind('/') + 1);
  // Disposed when this handler ends, however it ends, with every certificate still inside.
  Pkcs12LoadResult loaded = LoadWithPasswordAsync(content.View(), fileName, language, cancellation);

  const Runtime::UtcTime now = options_.TimeProvider()->GetUtcNow();
  return SerializeCertificateList(Protocol::CertificateListResult(
      RegisterAcceptable(session_, loaded.TakeCertificates(), CertificateOrigin::File, "file", now)));
}

std::vector<std::uint8_t> KovraCommandProcessor::ReadCertificateFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      throw KovraException::InvalidArgument("The chosen file does not exist.");
    }
    ThrowCannotRead(path, error);
  }
  if (S_ISDIR(status.st_mode)) {
    throw KovraException::InvalidArgument("The chosen file does not exist.");
  }
  // A device or a pipe has no size to check and may never end: it is not read at all.
  if (!S_ISREG(status.st_mode)) {
    ThrowNotRegular(path);
  }
  if (status.st_size > static_cast<off_t>(MaxCertificateFileBytes)) {
    ThrowTooLarge();
  }

  // O_NONBLOCK: should a pipe have taken the file's place since, opening it does not wait.
  const Runtime::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) {
    ThrowCannotRead(path, errno);
  }
  struct stat opened {};
  if (::fstat(file.Get(), &opened) != 0) {
    ThrowCannotRead(path, errno);
  }
  if (!S_ISREG(opened.st_mode)) {
    ThrowNotRegular(path);
  }

  // One byte more than allowed is asked for, so that a file that grew since is caught.
  std::vector<std::uint8_t> content(MaxCertificateFileBytes + 1);
  std::size_t length = 0;
  while (length < content.size()) {
    const ssize_t got = ::read(file.Get(), content.data() + length, content.size() - length);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      OPENSSL_cleanse(content.data(), length);
      ThrowCannotRead(path, error);
    }
    if (got == 0) {
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  if (length > MaxCertificateFileBytes) {
    OPENSSL_cleanse(content.data(), length);
    ThrowTooLarge();
  }
  content.resize(length);
  return content;
}

Pkcs12LoadResult KovraCommandProcessor::LoadWithPasswordAsync(std::span<const std::uint8_t> content,
                                                              const std::string& fileName, const std::string& language,
                                                              std::stop_token cancellation) {
  if (Pkcs12Loader::OpensWithoutPassword(content)) {
    // No password at all, which PKCS#12 tells apart from the empty one.
    Pkcs12LoadResult result = Pkcs12Loader::Load(content, std::nullopt, options_.Pkcs12Limits());
    if (result.Status() == Pkcs12LoadStatus::Loaded) {
      return result;
    }
  }

  bool previousAttemptWrong = false;
  for (std::int32_t attempt = 1; attempt <= MaxPasswordAttempts; ++attempt) {
    const Prompts::PasswordRequest request(fileName, attempt, MaxPasswordAttempts, previousAttemptWrong, language);
    std::optional<Runtime::SecureBuffer> password = Interaction::RunAsync<std::optional<Runtime::SecureBuffer>>(
        [prompts = prompts_, request](std::stop_token token) {
          return prompts->AskPasswordAsync(request, std::move(token));
        },
        options_.InteractionTimeout(), options_.TimeProvider(), cancellation);
    if (!password) {
      throw KovraException(Protocol::ErrorCodes::UserCancelled, "The user cancelled the password dialog.");
    }
    // An empty password is a password, and is tried like any other.
    Pkcs12LoadResult result = [&] {
      const ZeroFillWhenTried wipe(*password);
      return Pkcs12Loader::Load(content, password->View(), options_.Pkcs12Limits());
    }();
    if (result.Status() == Pkcs12LoadStatus::Loaded) {
      return result;
    }
    previousAttemptWrong = true;
  }
  throw KovraException(Protocol::ErrorCodes::WrongPassword, "Wrong certificate password.");
}

}  // namespace Zentravo::Kovra::Core::Host
