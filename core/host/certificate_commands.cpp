// The certificate commands of the command processor: "list-certificates" and
// "open-certificate-file", with the file reading and the password attempts they need.

#include <exception>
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
#include "core/runtime/secret_file.hpp"
#include "core/runtime/secure_buffer.hpp"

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

  const Runtime::SecureBuffer content = ReadCertificateFile(*path);
  const std::string fileName = path->substr(path->rfind('/') + 1);
  // Disposed when this handler ends, however it ends, with every certificate still inside.
  Pkcs12LoadResult loaded = LoadWithPasswordAsync(content.Octets(), fileName, language, cancellation);

  const Runtime::UtcTime now = options_.TimeProvider()->GetUtcNow();
  return SerializeCertificateList(Protocol::CertificateListResult(
      RegisterAcceptable(session_, loaded.TakeCertificates(), CertificateOrigin::File, "file", now)));
}

Runtime::SecureBuffer KovraCommandProcessor::ReadCertificateFile(const std::string& path) {
  try {
    return Runtime::ReadSecretFile(path, MaxCertificateFileBytes);
  } catch (const Runtime::FileReadException& error) {
    switch (error.Failure()) {
      case Runtime::FileReadFailure::Missing:
      case Runtime::FileReadFailure::Directory:
        throw KovraException::InvalidArgument("The chosen file does not exist.");
      case Runtime::FileReadFailure::TooLarge:
        throw KovraException::InvalidArgument("The certificate file is too large.");
      default:
        throw KovraException(Protocol::ErrorCodes::InvalidArgument, "The chosen file cannot be read.",
                             std::current_exception());
    }
  }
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
    // An empty password is a password, and is tried like any other. The attempt's buffer
    // wipes itself when it goes at the end of this iteration, whichever way the attempt ends.
    Pkcs12LoadResult result = Pkcs12Loader::Load(content, password->View(), options_.Pkcs12Limits());
    if (result.Status() == Pkcs12LoadStatus::Loaded) {
      return result;
    }
    previousAttemptWrong = true;
  }
  throw KovraException(Protocol::ErrorCodes::WrongPassword, "Wrong certificate password.");
}

}  // namespace Zentravo::Kovra::Core::Host
