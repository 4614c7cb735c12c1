/*
 * Turns a request body into a response body by decoding the envelope, checking the origin, then
 * choosing a branch by the command's exact text. Failures along the way are thrown and become
 * error payloads in the handlers of HandleAsync, so the helpers below it need no reply of their
 * own for bad input. The exception is a cancellation the caller asked for, which passes through
 * unanswered. Signing depends on session_, where a certificate must already be held under the id
 * the request names, and Dispose empties that session.
 */
#include "core/host/kovra_command_processor.hpp"

#include <exception>
#include <utility>

#include "core/json/json_kind.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/protocol/kovra_json_context.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"
#include "core/signing/sign_request_validator.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

using Json::JsonElement;
using Json::JsonKind;
using Protocol::KovraException;
using Protocol::KovraJsonContext;

// Lets the constructor refuse a null pointer inside its initializer list, so the object is never
// built around one.
template <typename T>
std::shared_ptr<T> Required(std::shared_ptr<T> value, const char* name) {
  if (!value) {
    throw Runtime::ArgumentNullException(name);
  }
  return value;
}

// The origin the request names: the "origin" member of the raw arguments object when it is
// a string. Anything else (a number, a differently cased name) is no origin at all.
std::optional<std::string> RequestingOrigin(const JsonElement& arguments) {
  // Works on the raw arguments so that the origin can be judged before the arguments of any
  // command are parsed.
  const std::optional<JsonElement> origin = arguments.Find("origin");
  if (!origin || origin->Kind() != JsonKind::String) {
    return std::nullopt;
  }
  return origin->GetString();
}

// Compares plain ranges instead of calling std::islower, whose answer depends on the locale and
// which is undefined for negative char values.
bool IsLowercaseAsciiLetter(char c) noexcept { return c >= 'a' && c <= 'z'; }

// A failure nobody foresaw: logged, then answered as a failed signature for "sign" and as an
// invalid argument for everything else.
std::vector<std::uint8_t> UnexpectedFailure(const KovraCommandProcessor& processor, const std::string& command,
                                            const std::exception_ptr& failure) {
  // A failure raised before the command is stored is logged with '' and answered as
  // InvalidArgument, even when the envelope said "sign".
  const Runtime::ErrorDescription error = Runtime::Describe(failure);
  processor.Log("unexpected " + error.TypeName + " in '" + command + "': " + error.Message);
  return KovraCommandProcessor::ErrorPayload(
      command == "sign" ? Protocol::ErrorCodes::SigningFailed : Protocol::ErrorCodes::InvalidArgument,
      "Unexpected helper error (" + error.TypeName + "): " + error.Message);
}

}  // namespace

// Members are initialized in declaration order, whatever the order written here. signing_ reads
// prompts_ and options_, so it must stay declared after both.
KovraCommandProcessor::KovraCommandProcessor(std::shared_ptr<const Protocol::OriginPolicy> originPolicy,
                                             std::shared_ptr<const Certificates::ICertificateSource> certificateSource,
                                             std::shared_ptr<Prompts::IUserPrompts> prompts,
                                             std::optional<KovraOptions> options)
    : originPolicy_(Required(std::move(originPolicy), "originPolicy")),
      certificateSource_(Required(std::move(certificateSource), "certificateSource")),
      prompts_(Required(std::move(prompts), "prompts")),
      options_(options ? std::move(*options) : KovraOptions::Default()),
      signing_(prompts_, options_.InteractionTimeout(), options_.TimeProvider()) {}

KovraCommandProcessor::~KovraCommandProcessor() { Dispose(); }

std::vector<std::uint8_t> KovraCommandProcessor::HandleAsync(std::span<const std::uint8_t> body,
                                                             std::stop_token cancellation) {
  // Empty until the command is known: a failure before that is logged without one.
  std::string command;
  try {
    const std::optional<Protocol::RequestEnvelope> envelope = KovraJsonContext::ReadEnvelope(body);
    if (!envelope) {
      throw KovraException::InvalidArgument("Empty request.");
    }
    const JsonElement& arguments = envelope->Arguments;
    // Must come before RequestingOrigin, which looks up a member and so needs an object.
    if (arguments.Kind() != JsonKind::Object) {
      throw KovraException::InvalidArgument("arguments must be an object.");
    }
    // Checked for every command, unknown ones included, before anything else is looked at.
    const std::optional<std::string> origin = RequestingOrigin(arguments);
    // Refusal can only come as an exception, since no result is looked at here. An absent origin
    // is passed on as an empty optional, leaving that decision to the policy.
    originPolicy_->EnsureAllowed(origin);
    command = envelope->Command.value_or(std::string());

    // Command is optional, and an absent one equals none of these names, so it ends at "Unknown
    // command." like a misspelt or differently cased one.
    if (envelope->Command == "status") {
      // Parsed only for its checks: a status request with lang "PT" gets an error instead of the
      // status.
      static_cast<void>(ParseCommonArguments(arguments));
      return StatusPayload();
    }
    if (envelope->Command == "list-certificates") {
      return ListCertificates(arguments);
    }
    if (envelope->Command == "open-certificate-file") {
      // The token is copied, not moved, here and for "sign": the cancellation handler below still
      // asks it whether a stop was requested, and a moved-from token would say no.
      return OpenCertificateFileAsync(arguments, cancellation);
    }
    if (envelope->Command == "sign") {
      return SignAsync(origin, arguments, cancellation);
    }
    throw KovraException::InvalidArgument("Unknown command.");
  } catch (const KovraException& error) {
    // An expected failure keeps its own code and message and is not logged, unlike those that
    // reach UnexpectedFailure.
    return ErrorPayload(error.Code(), error.Message());
  } catch (const Runtime::JsonException& error) {
    return ErrorPayload(Protocol::ErrorCodes::InvalidArgument, "Malformed request: " + error.Message());
  } catch (const Runtime::OperationCanceledException&) {
    // The request was given up: the host loop decides what happens, and nothing answers.
    if (cancellation.stop_requested()) {
      throw;
    }
    // A cancellation that arises while the caller's token is not stopped is a failure like any
    // other, so the browser still gets a reply.
    return UnexpectedFailure(*this, command, std::current_exception());
  } catch (...) {
    return UnexpectedFailure(*this, command, std::current_exception());
  }
}

std::vector<std::uint8_t> KovraCommandProcessor::StatusPayload() {
  // The same bytes every time, and the answer to the commonest request: written once.
  static const std::vector<std::uint8_t> payload = KovraJsonContext::Write(
      Protocol::StatusResult(Protocol::KovraProtocol::Version(), std::string(Protocol::KovraProtocol::ProtocolId)));
  // Returns a copy, so a caller may change or move its bytes without touching the shared ones.
  return payload;
}

std::vector<std::uint8_t> KovraCommandProcessor::ErrorPayload(std::string_view code, std::string_view message) {
  return KovraJsonContext::Write(Protocol::ErrorResponse(Protocol::ErrorBody(std::string(code), std::string(message))));
}

void KovraCommandProcessor::Log(std::string_view message) const { options_.Log()(message); }

void KovraCommandProcessor::Dispose() noexcept { session_.Dispose(); }

Protocol::CommonArguments KovraCommandProcessor::ParseCommonArguments(const JsonElement& arguments) {
  std::optional<Protocol::CommonArguments> parsed = KovraJsonContext::ReadCommonArguments(arguments);
  if (!parsed) {
    throw KovraException::InvalidArgument("arguments are required.");
  }
  // Only validates: the normalized value is dropped and the returned Lang stays as sent, possibly
  // absent. Code that needs the default has to call NormalizeLanguage itself.
  static_cast<void>(NormalizeLanguage(parsed->Lang));
  return std::move(*parsed);
}

std::string KovraCommandProcessor::NormalizeLanguage(const std::optional<std::string>& language) {
  if (!language) {
    return "pt";
  }
  // The size is tested first, which makes both index accesses valid. Only the shape is checked:
  // "en" and "zz" pass, while "", "EN" and "por" are refused.
  if (language->size() != 2 || !IsLowercaseAsciiLetter((*language)[0]) || !IsLowercaseAsciiLetter((*language)[1])) {
    throw KovraException::InvalidArgument("lang must be an ISO 639-1 code.");
  }
  return *language;
}

std::vector<std::uint8_t> KovraCommandProcessor::SerializeCertificateList(const Protocol::CertificateListResult& result) {
  return KovraJsonContext::Write(result);
}

std::vector<std::uint8_t> KovraCommandProcessor::SerializeSignResult(const Protocol::SignResult& result) {
  return KovraJsonContext::Write(result);
}

// The order of the steps decides which error wins: a request that has both an unknown certificate
// id and a bad lang is answered with UnknownCertificate.
std::vector<std::uint8_t> KovraCommandProcessor::SignAsync(const std::optional<std::string>& origin,
                                                           const JsonElement& arguments,
                                                           std::stop_token cancellation) {
  const std::optional<Protocol::SignArguments> parsed = KovraJsonContext::ReadSignArguments(arguments);
  if (!parsed) {
    throw KovraException::InvalidArgument("arguments are required.");
  }
  const Signing::ValidatedSignRequest request = Signing::SignRequestValidator::Validate(parsed);
  // The result is held in a local for the whole signing call, which receives the certificate by
  // dereferencing it.
  const std::optional<Certificates::SessionCertificate> certificate = session_.TryGet(request.CertificateId());
  if (!certificate) {
    throw KovraException(Protocol::ErrorCodes::UnknownCertificate,
                         "Unknown certificateId (it is only valid while the port is open).");
  }
  // Checked after the lookup and before any dialog.
  const std::string language = NormalizeLanguage(parsed->Lang);
  // Moving the token is fine here because this is its last use, and HandleAsync keeps its own
  // copy.
  return SerializeSignResult(signing_.ConfirmAndSignAsync(origin.value_or(std::string()), *certificate, request,
                                                          language, std::move(cancellation)));
}

}  // namespace Zentravo::Kovra::Core::Host
