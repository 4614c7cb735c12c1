/*
 * Signs one document of an invitation from the terminal by driving the server's signing sequence.
 * SignFlow loads and checks the certificate, reads the invitation, starts a job, waits for the
 * digests, signs them after confirmation, returns the signatures, waits for completion and submits
 * the result. Each step relies on the one before: the job identifier links initiate, polling and
 * confirm, and the Invitation keeps pointing into the first response until the last request. A
 * problem at any step throws and ends the run there, so the later requests are not sent.
 */
#include "app/cli/commands/sign_command.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "core/runtime/ascii_case.hpp"
#include "app/cli/cli_certificate.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/console/console_prompts.hpp"
#include "app/cli/server/cli_uri.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "app/cli/server/sign_requests.hpp"
#include "core/certificates/certificate_rules.hpp"
#include "core/certificates/certificate_text.hpp"
#include "core/certificates/session_certificate.hpp"
#include "core/host/signing_service.hpp"
#include "core/prompts/safe_text.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/request_arguments.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/signing/hash_signer.hpp"
#include "core/signing/sign_request_validator.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::EqualsIgnoringAsciiCase;

using Core::Certificates::Certificate;
using Core::Certificates::CertificateRejection;
using Core::Certificates::CertificateRules;
using Core::Prompts::SafeText::Sanitize;
using Core::Protocol::HashToSign;
using Core::Json::JsonNode;
using Core::Protocol::SignResult;

// What the preparation established before the first request.
struct Preparation {
  // Holds only what CliCertificate::Chain yields, which the summary line calls just the leaf when
  // FullChain is off.
  std::vector<std::string> Chain;  // base64 DER, leaf first
  std::vector<std::string> Emails;
  // Trailing slashes are removed before parsing, and the host is in ASCII form.
  std::string BaseAddress;
  // Scheme and authority only, for the "servidor:" line and for the signing confirmation.
  std::string Origin;
};

// The parts of the invitation document the later steps use; they point into the response,
// which outlives them.
struct Invitation {
  const JsonNode* Document = nullptr;
  const JsonNode* Recipient = nullptr;
  // Never empty once ReadInvitation has returned, which is why Run may call front().
  std::span<const JsonNode> Zones;
  std::string DocumentName;
};

// What the server asks to have signed, read from the status that ended the first wait.
struct DigestInfos {
  // In the server's order, one for each entry of hashesToSign.
  std::vector<std::optional<HashToSign>> Hashes;
  // A copy of the server's value, handed back in the confirm request; nothing when the status has
  // none.
  std::optional<JsonNode> SignatureName;
};

std::string DocumentIdText(const SignOptions& options) { return std::to_string(options.DocumentId); }

// A subject can hold several emailAddress entries; the last one is taken, and nothing is returned
// when there is none.
std::optional<std::string> LastSubjectEmail(const X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  int last = -1;
  // The search resumes after the index it is given, so -1 starts at the first entry and a negative
  // result ends the loop. With addresses at entries 1 and 4, last goes from -1 to 1 to 4.
  for (int index = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1); index >= 0;
       index = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, index)) {
    last = index;
  }
  if (last < 0) {
    return std::nullopt;
  }
  // The name entry still belongs to the certificate; only the converted text leaves this function.
  return Core::Certificates::Utf8Text(*X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
}

// The separator goes only between items: "a" and "b" with "," give "a,b", and an empty list gives
// an empty string.
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      joined += separator;
    }
    joined += items[i];
  }
  return joined;
}

// Step [3] after the wait: every DigestInfo must be one of a SHA-256 hash.
DigestInfos ReadDigestInfos(const JsonNode& status) {
  DigestInfos result;
  const std::span<const JsonNode> entries = SignRequests::ArrayMember(&status, "hashesToSign");
  if (const JsonNode* signatureName = SignApi::Prop(&status, "signatureName")) {
    // Cloned because the result must not depend on the lifetime of the status node.
    result.SignatureName = *SignApi::Clone(signatureName);
  }
  // A status without hashes is an error here, so a DigestInfos that is returned has at least one
  // hash and the signing step never runs on nothing.
  if (entries.empty()) {
    throw SignApiException("AwaitingClientSignature sem hashesToSign");
  }
  for (const JsonNode& entry : entries) {
    const std::optional<std::vector<std::uint8_t>> digestInfo =
        Core::Runtime::Base64::Decode(SignApi::Str(&entry, "digestInfoBase64").value_or(""));
    if (!digestInfo) {
      throw Core::Runtime::FormatException(
          "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding "
          "characters, or an illegal character among the padding characters.");
    }
    // Only a SHA-256 DigestInfo is accepted, because the request later declares SHA-256 for all
    // hashes together. One entry of another kind stops the whole run before the user is asked to
    // confirm; the error gives the decoded length.
    const auto hash = Core::Signing::HashSigner::TryUnwrapSha256DigestInfo(*digestInfo);
    if (!hash) {
      throw SignApiException("o servidor enviou algo que não é um DigestInfo SHA-256 (" +
                             std::to_string(digestInfo->size()) + " bytes) — recusado");
    }
    // The bare hash replaces its wrapping and is encoded again as base64. The uniqueId stays
    // beside it, and may be absent.
    result.Hashes.push_back(HashToSign{SignApi::Str(&entry, "uniqueId"), Core::Runtime::Base64::Encode(*hash)});
  }
  return result;
}

// One run of the command: the option results, where it writes and what it was given.
class SignFlow {
 public:
  // Options, output and environment are kept as references, so they must outlive this object; the
  // stop token is held by value.
  SignFlow(const SignOptions& options, TextWriter& out, std::stop_token cancellation,
           const SignCommand::Environment& environment)
      : options_(options), out_(out), cancellation_(std::move(cancellation)), environment_(environment) {}

  int Run() const;

 private:
  [[nodiscard]] CliCertificate LoadCertificate() const;
  [[nodiscard]] Preparation Prepare(const CliCertificate& certificate) const;
  [[nodiscard]] std::unique_ptr<SignApi> MakeClient(const Preparation& preparation) const;
  [[nodiscard]] Invitation ReadInvitation(const JsonNode* response) const;
  void PrintInvitation(const Invitation& invitation, const Preparation& preparation) const;
  [[nodiscard]] SignResult ConfirmAndSign(const DigestInfos& digestInfos, const Invitation& invitation,
                                          const CliCertificate& certificate, const Preparation& preparation) const;

  const SignOptions& options_;
  TextWriter& out_;
  std::stop_token cancellation_;
  const SignCommand::Environment& environment_;
};

CliCertificate SignFlow::LoadCertificate() const {
  IConsole* console = environment_.Console;
  // The file is looked at first, so it wins over a thumbprint when both are set. Without an
  // injected console, the overload that takes none is called.
  if (options_.P12) {
    return console != nullptr
               ? CliCertificate::FromPkcs12(*options_.P12, options_.PasswordFile, options_.FullChain, *console)
               : CliCertificate::FromPkcs12(*options_.P12, options_.PasswordFile, options_.FullChain);
  }
  if (options_.Thumbprint) {
    return CliCertificate::FromStore(*options_.Thumbprint, options_.FullChain);
  }
  throw CliUsageException("indique --p12 FICHEIRO ou --thumbprint (loja do sistema)");
}

Preparation SignFlow::Prepare(const CliCertificate& certificate) const {
  const Certificate& leaf = *certificate.Leaf();
  // Checked before the client exists, so a refused certificate ends the run without any request to
  // the server.
  const CertificateRejection verdict = CertificateRules::Evaluate(leaf, std::chrono::system_clock::now());
  if (verdict != CertificateRejection::None) {
    throw CliUsageException("o certificado não é aceite pelo filtro do helper (" + ToString(verdict) + ")");
  }

  Preparation preparation;
  for (const auto& member : certificate.Chain()) {
    preparation.Chain.push_back(Core::Runtime::Base64::Encode(member->Der()));
  }
  preparation.Emails = SignCommand::CertificateEmails(leaf);
  // The dash is only for display; preparation.Emails stays empty, and PrintInvitation then skips
  // its comparison.
  std::string shownEmails = preparation.Emails.empty() ? "—" : Join(preparation.Emails, ",");
  out_.WriteLine("certificado: " + CertificateRules::SubjectDisplayName(leaf) + " | emails=" + Sanitize(shownEmails) +
                 " | cadeia=" + std::to_string(preparation.Chain.size()) + " cert(s)" +
                 (options_.FullChain ? "" : " (só a folha)"));

  std::string_view baseAddress = options_.BaseAddressText;
  while (baseAddress.ends_with('/')) {
    baseAddress.remove_suffix(1);
  }
  const CliUri baseUri = CliUri::Parse(baseAddress);
  // An address can parse and still name no host; it is refused here, before a client is made for
  // it.
  if (!baseUri.HasAuthority()) {
    throw Core::Runtime::UriFormatException("Invalid URI: The server address has no host.");
  }
  // An internationalised host travels in its ASCII form, as on the "servidor:" line.
  preparation.BaseAddress = baseUri.AsciiText();
  // A password in the address is for the server, not for the screen.
  preparation.Origin = baseUri.SchemeAndAuthority(true);
  out_.WriteLine("servidor:    " + preparation.Origin + "  documento " + DocumentIdText(options_));
  return preparation;
}

std::unique_ptr<SignApi> SignFlow::MakeClient(const Preparation& preparation) const {
  // A factory in the environment replaces the real client and receives the same three values.
  if (environment_.Clients) {
    return environment_.Clients(preparation.BaseAddress, options_.Code, options_.CaFile);
  }
  return std::make_unique<SignApi>(preparation.BaseAddress, options_.Code, options_.CaFile);
}

// Step [1] after its request: the document, the recipient of the code and its zones.
Invitation SignFlow::ReadInvitation(const JsonNode* response) const {
  Invitation invitation;
  invitation.Document = SignApi::Prop(response, "result");
  // Only the text "false" counts as a refusal. A missing success member is tolerated as long as a
  // result is present.
  if (SignApi::Str(response, "success") == "false" || invitation.Document == nullptr) {
    throw SignApiException("o servidor não entrega o documento: errorCode=" +
                           SignApi::Str(response, "errorCode").value_or(""));
  }
  for (const JsonNode& candidate : SignRequests::ArrayMember(invitation.Document, "documentRecipient")) {
    // The first recipient whose code equals the given one is taken. The pointer refers to the
    // element inside the response, not to a copy.
    if (SignApi::Str(&candidate, "code") == options_.Code) {
      invitation.Recipient = &candidate;
      break;
    }
  }
  if (invitation.Recipient == nullptr) {
    throw SignApiException("nenhum destinatário do documento corresponde a este código");
  }
  invitation.Zones = SignRequests::ArrayMember(invitation.Recipient, "documentRecipientField");
  // Later steps need a zone: initiate sends the first and submit sends them all.
  if (invitation.Zones.empty()) {
    throw SignApiException("o destinatário não tem zonas");
  }
  // A document without a name gets one from its number, so 42 gives "documento 42".
  invitation.DocumentName = SignApi::Str(invitation.Document, "name").value_or("documento " + DocumentIdText(options_));
  return invitation;
}

void SignFlow::PrintInvitation(const Invitation& invitation, const Preparation& preparation) const {
  const std::optional<std::string> recipientEmail =
      SignApi::Str(SignApi::Prop(invitation.Recipient, "recipient"), "email");
  // The server's texts go to a terminal: control characters in them are shown, not obeyed.
  out_.WriteLine("    documento '" + Sanitize(invitation.DocumentName) +
                 "' estado=" + Sanitize(SignApi::Str(invitation.Document, "docStatus").value_or("")) +
                 " | destinatário id=" + Sanitize(SignApi::Str(invitation.Recipient, "id").value_or("")) + " email=" +
                 Sanitize(recipientEmail.value_or("")) + " | zonas=" + std::to_string(invitation.Zones.size()));
  if (!preparation.Emails.empty() && recipientEmail &&
      std::none_of(preparation.Emails.begin(), preparation.Emails.end(),
                   [&](const std::string& email) { return EqualsIgnoringAsciiCase(email, *recipientEmail); })) {
    out_.WriteLine(
        "    AVISO: o email do certificado não é o do destinatário — o servidor vai recusar (EmailMismatch).");
  }
}

// Step [4]: the same confirmation and signing as the browser host's.
SignResult SignFlow::ConfirmAndSign(const DigestInfos& digestInfos, const Invitation& invitation,
                                    const CliCertificate& certificate, const Preparation& preparation) const {
  IConsole* console = environment_.Console;
  std::vector<std::optional<std::string>> documents;
  // Cleaned once here, because the name comes from the server and is about to be shown in the
  // confirmation.
  const std::string shownName = Sanitize(invitation.DocumentName);
  // The list must have one name for each hash. A single hash keeps the plain name; three hashes of
  // "a.pdf" give "a.pdf (1)", "a.pdf (2)" and "a.pdf (3)".
  if (digestInfos.Hashes.size() == 1) {
    documents.emplace_back(shownName);
  } else {
    for (std::size_t i = 1; i <= digestInfos.Hashes.size(); ++i) {
      documents.emplace_back(shownName + " (" + std::to_string(i) + ")");
    }
  }
  Core::Protocol::SignArguments arguments;
  // The same identifier is given to the SessionCertificate below; change both together.
  arguments.CertificateId = "cli";
  arguments.HashFunction = "SHA-256";
  arguments.Hashes = digestInfos.Hashes;
  arguments.Documents = std::move(documents);
  // Validation comes before the prompts are created, so a request it rejects never reaches the
  // user.
  const Core::Signing::ValidatedSignRequest request = Core::Signing::SignRequestValidator::Validate(arguments);

  // The Yes option goes to the prompts and not to the signing service, so signing takes the same
  // path with or without it.
  const auto prompts = console != nullptr ? std::make_shared<ConsolePrompts>(out_, options_.Yes, *console)
                                          : std::make_shared<ConsolePrompts>(out_, options_.Yes);
  const Core::Host::SigningService service(prompts, Core::Protocol::KovraProtocol::DefaultInteractionTimeout,
                                           Core::Runtime::SystemTimeProvider::Instance());
  const Core::Certificates::SessionCertificate sessionCertificate("cli", certificate.Leaf(), certificate.Origin());
  // The origin passed on is the form without the password, as printed by Prepare.
  return service.ConfirmAndSignAsync(preparation.Origin, sessionCertificate, request, options_.Language, cancellation_);
}

int SignFlow::Run() const {
  // Declared before the client, so that every way out disposes the client first.
  const CliCertificate certificate = LoadCertificate();
  // Has to precede MakeClient, which needs the normalised base address.
  const Preparation preparation = Prepare(certificate);
  const std::unique_ptr<SignApi> client = MakeClient(preparation);
  // Passed whole to each of the two polls, not shared between them: with 60 seconds, the wait for
  // the digests and the wait for completion may each take 60.
  const Core::Runtime::TimeSpan timeout = std::chrono::seconds(options_.TimeoutSeconds);

  out_.WriteLine("[1] ler o documento do convite");
  const std::optional<JsonNode> response =
      client->CallAsync(HttpMethod::Get, "/api/Sign/document",
                        QueryParameters{{"signCode", options_.Code}, {"documentId", DocumentIdText(options_)}},
                        std::nullopt, std::nullopt, cancellation_);
  // The invitation points into response, which therefore has to stay alive and unchanged until the
  // submit request in step 7. A call that yields no body arrives as null.
  const Invitation invitation = ReadInvitation(response ? &*response : nullptr);
  PrintInvitation(invitation, preparation);
  // Leaves before the first POST, so a check run has read the document and started no job.
  if (options_.Check) {
    out_.WriteLine("--check: nada foi enviado ao servidor além da leitura.");
    return 0;
  }

  out_.WriteLine("[2] initiate (LocalCertificate)");
  // Created on this side before the request, so the same value can go into the initiate body, both
  // polls and the confirm header.
  const std::string jobId = SignRequests::NewJobId();
  (void)client->CallAsync(HttpMethod::Post, "/api/Sign/initiate", std::nullopt,
                          SignRequests::InitiateBody(jobId, options_.Code, preparation.Chain, invitation.Document,
                                                     invitation.DocumentName, &invitation.Zones.front()),
                          std::nullopt, cancellation_);
  out_.WriteLine("    jobId=" + jobId);

  out_.WriteLine("[3] esperar pelos DigestInfo a assinar");
  // The state named here is the one in which the status carries the hashes that ReadDigestInfos
  // takes out.
  const JsonNode status = client->PollAsync(jobId, "AwaitingClientSignature", timeout, cancellation_);
  const DigestInfos digestInfos = ReadDigestInfos(status);
  out_.WriteLine("    " + std::to_string(digestInfos.Hashes.size()) + " DigestInfo; signatureName=" +
                 (digestInfos.SignatureName ? digestInfos.SignatureName->ToJsonString() : std::string()));

  out_.WriteLine("[4] confirmar e assinar (RSA PKCS#1 v1.5 sobre o hash SHA-256)");
  // When this throws, confirm is never sent and no signature leaves the program.
  const SignResult signatures = ConfirmAndSign(digestInfos, invitation, certificate, preparation);
  out_.WriteLine("    " + std::to_string(signatures.Signatures().size()) +
                 " assinatura(s) verificada(s) contra a chave pública");

  out_.WriteLine("[5] confirm");
  (void)client->CallAsync(HttpMethod::Post, "/api/Sign/confirm", std::nullopt,
                          SignRequests::ConfirmBody(options_.Code, digestInfos.SignatureName, signatures),
                          ExtraHeaders{{"x-signingJobId", jobId}}, cancellation_);

  out_.WriteLine("[6] esperar pelo selo");
  // The whole final status is kept, because the submit body is built from it together with the
  // recipient and the zones.
  const JsonNode finalStatus = client->PollAsync(jobId, "Completed", timeout, cancellation_);
  out_.WriteLine("    Completed; signedDocuments=" +
                 std::to_string(SignRequests::ArrayMember(&finalStatus, "signedDocuments").size()));

  // Completion of the job is not the end: the document still has to be submitted for this
  // recipient, which can happen only after the second wait.
  out_.WriteLine("[7] submit final");
  (void)client->CallAsync(HttpMethod::Put, "/api/Sign/document/submit", QueryParameters{{"signCode", options_.Code}},
                          SignRequests::SubmitBody(invitation.Recipient, invitation.Zones, &finalStatus), std::nullopt,
                          cancellation_);
  out_.WriteLine("OK — documento assinado. Confirme no backoffice o estado e o PDF.");
  return 0;
}

}  // namespace

int SignCommand::RunAsync(const std::vector<std::string>& args, TextWriter& out, std::stop_token cancellation) {
  // An empty Environment selects the defaults: the process variables, the real SignApi and the
  // calls that take no console.
  return RunAsync(args, out, std::move(cancellation), Environment{});
}

int SignCommand::RunAsync(const std::vector<std::string>& args, TextWriter& out, std::stop_token cancellation,
                          const Environment& environment) {
  const SignOptions options = SignOptions::Resolve(
      args, environment.Variables ? environment.Variables : EnvironmentReader(ReadProcessEnvironment));
  // The temporary SignFlow refers to options and environment, and Run finishes within this
  // statement while both are alive. Despite its name, the method returns only when the whole
  // sequence is done.
  return SignFlow(options, out, std::move(cancellation), environment).Run();
}

// Yields one address or none. The alternative name has priority, and the subject is consulted only
// when the alternative name gives nothing.
std::vector<std::string> SignCommand::CertificateEmails(const Certificate& certificate) {
  const X509* native = certificate.Native();
  std::optional<std::string> email = Core::Certificates::FirstAlternativeEmail(*native, NID_subject_alt_name);
  if (!email) {
    email = LastSubjectEmail(native);
  }
  // An alternative name that is present but empty ends here with no address; it does not fall back
  // to the subject.
  if (!email || email->empty()) {
    return {};
  }
  return {std::move(*email)};
}

}  // namespace Zentravo::Kovra::Cli
