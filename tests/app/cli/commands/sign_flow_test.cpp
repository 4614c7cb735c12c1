// The whole "sign" flow against a real HTTPS server on 127.0.0.1 that answers from a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/commands/sign_command.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "core/json/json_node.hpp"
#include "core/prompts/prompt_texts.hpp"
#include "core/prompts/sign_confirmation_request.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/unique_handle.hpp"
#include "core/signing/hash_signer.hpp"
#include "tests/app/cli/console/scripted_console.hpp"
#include "tests/app/scoped_environment.hpp"
#include "tests/fixtures/connect_proxy.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/tls_test_pki.hpp"
#include "tests/fixtures/tls_test_server.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Json::JsonNode;
using Core::Protocol::KovraException;
using Core::Runtime::TimeSpan;
using Core::Runtime::UtcTime;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::RecordedRequest;
using Tests::Fixtures::ScriptedResponse;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::SharedTlsTestPki;
using Tests::Fixtures::TempDir;
using Tests::Fixtures::TlsTestServer;
using Tests::Fixtures::ToPem;
using X509Ptr = Core::Certificates::X509Ptr;
namespace Runtime = Core::Runtime;

// A clock that jumps ahead by each timer's due time and fires it at once, so that the polling
// pauses take no time and a time-out is reached after a known number of status requests.
class JumpingTimeProvider final : public Runtime::ITimeProvider {
 public:
  // Locks even for reading, as CreateTimer may move the time from another thread; this is why the
  // mutex is mutable.
  [[nodiscard]] UtcTime GetUtcNow() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }

  // Moves the clock forward by `due`, then runs the callback before returning. A caller must
  // therefore be ready for its callback to finish before it holds the timer handle.
  [[nodiscard]] Runtime::TimerHandle CreateTimer(TimeSpan due, std::function<void()> callback) override {
    {
      // The lock ends with this block, before the callback runs. The callback may ask for the time
      // or set another timer, and the mutex is not recursive, so holding it would deadlock.
      const std::lock_guard lock(mutex_);
      now_ += due;
    }
    callback();
    // The timer has already fired, so the handle has nothing left to cancel.
    return std::make_unique<FiredTimer>();
  }

 private:
  class FiredTimer final : public Runtime::ITimer {};

  mutable std::mutex mutex_;
  // A fixed start, 10950 days after the clock's epoch, so that a run does not depend on the real
  // date.
  UtcTime now_ = UtcTime(std::chrono::hours(24 * 365 * 30));
};

// Gives the raw 32 bytes, not hex, since both the DigestInfo and the signature check work on the
// bytes.
std::vector<std::uint8_t> Sha256(std::string_view text) {
  std::vector<std::uint8_t> hash(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), hash.data());
  return hash;
}

// The DigestInfo of a SHA-256 hash, as the server sends it.
std::string DigestInfoBase64(const std::vector<std::uint8_t>& hash) {
  // The prefix comes from HashSigner itself. Its 19 bytes followed by the 32 of the hash make the
  // 51-byte DigestInfo.
  std::vector<std::uint8_t> digestInfo(Core::Signing::HashSigner::Sha256DigestInfoPrefix.begin(),
                                       Core::Signing::HashSigner::Sha256DigestInfoPrefix.end());
  digestInfo.insert(digestInfo.end(), hash.begin(), hash.end());
  return Runtime::Base64::Encode(digestInfo);
}

// Whether the signature is the key's PKCS#1 v1.5 signature of the SHA-256 hash.
bool Verifies(EVP_PKEY* publicKey, const std::string& signatureBase64, const std::vector<std::uint8_t>& hash) {
  // Text that is not base64 counts as a signature that does not verify, so the caller's check
  // fails instead of reading an empty optional.
  const auto signature = Runtime::Base64::Decode(signatureBase64);
  if (!signature) {
    return false;
  }
  const Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(publicKey, nullptr));
  // The order matters: the context must be initialised before its padding and digest are set. With
  // the digest set, OpenSSL builds the DigestInfo itself, so the bare hash is passed. The result
  // must be exactly 1, as a mismatch gives 0 and an error may give a negative number.
  return EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), signature->data(), signature->size(), hash.data(), hash.size()) == 1;
}

// A string as request bodies write it ("+" and "/" of base64 included).
std::string Quoted(const std::string& text) { return JsonNode::String(text).ToJsonString(); }

// Three different hashes, so that a signature paired with the wrong one is noticed.
const std::vector<std::uint8_t> HashA = Sha256("page A");
const std::vector<std::uint8_t> HashB = Sha256("page B");
const std::vector<std::uint8_t> HashC = Sha256("page C");

// Two zones for the recipient with code "abc"; an earlier recipient with another code and a
// later one with the same code, neither of which may be used.
const std::string StandardDocument =
    R"({"success":true,"errorCode":null,"result":{"id":42,"userId":"u-9","name":"Contrato","docStatus":"Pending",)"
    R"("documentRecipient":[{"code":"zzz","id":1},)"
    R"({"code":"abc","id":7,"signatureType":"Qualified","recipient":{"email":"Ana@X.pt"},"documentRecipientField":[)"
    R"({"id":100,"formFieldType":"Signature","name":"z1","value":null,"isInitialField":false,"signatureType":2,)"
    R"("pageNumber":3,"bounds":{"x":10.5,"y":20,"width":100,"height":40},"zoomValue":1.0},)"
    R"({"id":101,"formFieldType":"Initials","name":"z2","pageNumber":4,"bounds":{"x":1,"y":2,"width":3,"height":4}}]},)"
    R"({"code":"abc","id":8,"documentRecipientField":[{"id":900}]}]}})";

// Holds all that a complete run needs: a local TLS server with a queue of answers, a signer's
// PKCS#12 file, the CA file that makes the client trust the server, a clock without real waiting,
// and the collected output. A test queues answers in the order of the requests, calls Run, then
// inspects the output and the recorded requests.
class SignFlowTest : public ::testing::Test {
 protected:
  SignFlowTest() : server_(SharedTlsTestPki().Server.get(), SharedTlsTestPki().ServerKey.get()) {
    CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    spec.SubjectAltEmails = {"ana@x.pt"};
    // Done in the constructor body because WriteP12 needs the folder and sets certificate_, which
    // must both exist by then.
    p12_ = WriteP12(spec);
    caFile_ = Write("ca.pem", ToPem(SharedTlsTestPki().Ca.get()));
    passwordFile_ = Write("password.txt", "secret\n");
  }

  // Replaces a file of the same name. The temporary stream closes at the end of its statement, so
  // the command can read the file straight away.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Keeps the certificate in certificate_, as tests later compare the chain sent with it and check
  // signatures against its public key. A second call replaces both the file and the certificate.
  std::string WriteP12(const CertificateSpec& spec) {
    const auto key = SharedRsaKey();
    certificate_ = MakeX509(spec, key.get());
    const std::vector<std::uint8_t> bytes = Pkcs12Builder().Add(certificate_.get(), key.get()).Build();
    return Write("signer.p12", std::string(bytes.begin(), bytes.end()));
  }

  // Queues one 200 answer, used up by one request. A script that is too short or in the wrong
  // order therefore affects the requests after it.
  void Answer(std::string json) { server_.Enqueue(ScriptedResponse::Json(200, std::move(json))); }

  // The script of a run that goes through all seven steps.
  void ScriptWholeRun(const std::string& hashesToSign) { ScriptWholeRun(server_, hashesToSign); }
  // Takes the server as a parameter so that a derived fixture can script its own. `hashesToSign`
  // is raw JSON, inserted without escaping.
  static void ScriptWholeRun(TlsTestServer& server, const std::string& hashesToSign) {
    const auto answer = [&server](std::string json) { server.Enqueue(ScriptedResponse::Json(200, std::move(json))); };
    answer(StandardDocument);
    // The initiate request is answered by 202 with an empty body, and the confirm request further
    // down by an empty 200; the run must accept both.
    server.Enqueue(ScriptedResponse::Json(202, ""));
    // One state that is not final, to force a second status request.
    answer(R"({"status":"Processing"})");
    answer(R"({"status":"AwaitingClientSignature","signatureName":"Ana Silva","hashesToSign":)" + hashesToSign + "}");
    answer("");
    // Written in lower case on purpose: the run must recognise it and still print "Completed".
    answer(R"({"status":"completed","signedDocuments":[{"id":1},{"id":2}],"signaturesUrl":["https://s/1"]})");
    answer(R"({"ok":true})");
  }

  // The trailing slash and the leading zeros are deliberate: requests must not contain "//", and
  // the id must come out as 42. Options in `extra` go last.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{
        "--base-url", server_.BaseAddress() + "/", "--document-id", "0042",      "--code", "abc", "--p12",
        p12_,         "--password-file",           passwordFile_,   "--ca-file", caFile_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // With no environment variables unless `variables` gives some.
  int Run(const std::vector<std::string>& args, EnvironmentReader variables = nullptr) {
    SignCommand::Environment environment;
    // A null reader is replaced by one that knows no variable, so the environment of the machine
    // running the tests is never consulted.
    environment.Variables =
        variables ? std::move(variables) : [](const std::string&) { return std::optional<std::string>(); };
    // Makes the real client, so requests do travel over TLS; only its clock is exchanged for the
    // jumping one.
    environment.Clients = [this](const std::string& baseAddress, const std::string& code,
                                 const std::optional<std::string>& caFile) {
      return std::make_unique<SignApi>(baseAddress, code, caFile, clock_);
    };
    environment.Console = &console_;
    // Output is appended to out_, so a test that runs the command twice sees both texts unless it
    // resets the writer.
    return SignCommand::RunAsync(args, out_, std::stop_token(), environment);
  }

  // Gives the message of the expected exception type. Others pass through and fail the test, and a
  // run that succeeds returns the placeholder.
  template <typename Error>
  std::string FailureOf(const std::vector<std::string>& args) {
    try {
      (void)Run(args);
    } catch (const Error& error) {
      return error.Message();
    }
    return "(no such failure)";
  }

  // The server's address in the form the command prints it, without a trailing slash.
  [[nodiscard]] std::string Origin() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }

  [[nodiscard]] std::string JobIdSent() const {
    // The client chooses the job id, so tests read it from the initiate request, the second one.
    // With fewer requests the result is empty, which fails a comparison instead of indexing past
    // the end.
    const std::vector<RecordedRequest> requests = server_.Requests();
    return requests.size() < 2 ? std::string() : JsonNode::Parse(requests[1].Body).Find("jobId")->GetString();
  }

  TempDir directory_;
  TlsTestServer server_;
  X509Ptr certificate_;
  std::string p12_;
  std::string caFile_;
  std::string passwordFile_;
  // Shared with each SignApi that Run creates, so time moves on from one run to the next within a
  // test.
  std::shared_ptr<JumpingTimeProvider> clock_ = std::make_shared<JumpingTimeProvider>();
  Testing::ScriptedConsole console_{true};
  StringTextWriter out_;
};

TEST_F(SignFlowTest, SignsTheDocumentEndToEnd) {
  ScriptWholeRun(R"([{"uniqueId":"h1","digestInfoBase64":")" + DigestInfoBase64(HashA) + R"("}])");
  ASSERT_EQ(Run(Args({"--yes"})), 0);

  const std::string jobId = JobIdSent();
  // The form of a random UUID, version 4, in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_THAT(jobId, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  // No --lang is passed, so Portuguese is the language expected by default.
  const auto& texts = Core::Prompts::PromptTexts::For(std::string("pt"));
  const Core::Prompts::SignConfirmationRequest confirmation(Origin(), "Ana Silva", "Ana Silva", {"Contrato"},
                                                            std::string("pt"));
  // The whole output is compared, so a missing, extra or misplaced line fails as well.
  EXPECT_EQ(out_.Text(),
            "certificado: Ana Silva | emails=ana@x.pt | cadeia=1 cert(s) (só a folha)\n"
            "servidor:    " +
                Origin() +
                "  documento 42\n"
                "[1] ler o documento do convite\n"
                "    documento 'Contrato' estado=Pending | destinatário id=7 email=Ana@X.pt | zonas=2\n"
                "[2] initiate (LocalCertificate)\n"
                "    jobId=" +
                jobId +
                "\n"
                "[3] esperar pelos DigestInfo a assinar\n"
                "    1 DigestInfo; signatureName=\"Ana Silva\"\n"
                "[4] confirmar e assinar (RSA PKCS#1 v1.5 sobre o hash SHA-256)\n" +
                texts.Title + "\n" + texts.FormatInstruction(Origin()) + "\n" + texts.ConfirmationBody(confirmation) +
                "\n" +
                "--yes: confirmado sem perguntar.\n"
                "    1 assinatura(s) verificada(s) contra a chave pública\n"
                "[5] confirm\n"
                "[6] esperar pelo selo\n"
                "    Completed; signedDocuments=2\n"
                "[7] submit final\n"
                "OK — documento assinado. Confirme no backoffice o estado e o PDF.\n");

  const std::vector<RecordedRequest> requests = server_.Requests();
  // The steps do not map one to one to requests: step 3 asks for the status twice and step 4 is
  // purely local, so the count is 1 + 1 + 2 + 0 + 1 + 1 + 1 = 7. The check is fatal because the
  // indexes below depend on it.
  ASSERT_EQ(requests.size(), 7U);
  const std::string status = "/api/Sign/status/" + jobId + "?signCode=abc";
  const std::vector<std::pair<std::string, std::string>> lines{{"GET", "/api/Sign/document?signCode=abc&documentId=42"},
                                                               {"POST", "/api/Sign/initiate"},
                                                               {"GET", status},
                                                               {"GET", status},
                                                               {"POST", "/api/Sign/confirm"},
                                                               {"GET", status},
                                                               {"PUT", "/api/Sign/document/submit?signCode=abc"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].Method, lines[i].first);
    EXPECT_EQ(requests[i].Target, lines[i].second);
    // The job id travels as a header on the confirm request only, at index 4. In the status
    // requests it is part of the path.
    EXPECT_EQ(requests[i].Header("x-signingJobId"), i == 4 ? std::optional<std::string>(jobId) : std::nullopt);
  }
  // The four GET requests must carry no body.
  for (const std::size_t index : {0U, 2U, 3U, 5U}) {
    EXPECT_EQ(requests[index].Body, "");
  }

  // Without --full-chain the chain sent is the signer's certificate alone, as base64 of its DER
  // form.
  const std::string chain = Runtime::Base64::Encode(Tests::Fixtures::ToDer(certificate_.get()));
  // The form field is built from zone 100, the first of the recipient's two. Zone 101 does not
  // appear until the final submit.
  EXPECT_EQ(requests[1].Body,
            R"({"jobId":")" + jobId + R"(","provider":2,"signCode":"abc","certificateChainBase64":[)" + Quoted(chain) +
                R"(],"documents":[{"documentId":42,"name":"Contrato","type":"application/pdf","userId":"u-9",)"
                R"("formField":{"x":10.5,"y":20,"width":100,"height":40,"pageNumber":3}}]})");

  const JsonNode confirm = JsonNode::Parse(requests[4].Body);
  // The signature is read out of the body and then placed in the expected text, so the body's
  // shape can be compared exactly; whether the signature is right is checked separately below.
  const std::string signature = confirm.Find("clientSignatures")->Items().at(0).Find("signatureBase64")->GetString();
  EXPECT_EQ(requests[4].Body, R"({"signCode":"abc","signatureName":"Ana Silva","clientSignatures":[)"
                              R"({"uniqueId":"h1","signatureBase64":)" +
                                  Quoted(signature) + R"(}]})");
  EXPECT_TRUE(Verifies(X509_get0_pubkey(certificate_.get()), signature, HashA));

  // Recipient 7 is used, neither 1 with its other code nor 8 with the same code later on. A value
  // that is null (zone 100) or absent (zone 101) is sent as an empty string, while other absent
  // members become null. The signature URLs are passed on as they came.
  EXPECT_EQ(requests[6].Body,
            R"({"currentDocumentRecipientId":7,"allDocumentRecipient":[{"id":7,"signatureType":"Qualified"}],)"
            R"("documentRecipientFieldUpdateProperties":[)"
            R"({"id":100,"formFieldType":"Signature","name":"z1","value":"","isInitialField":false,"signatureType":2,)"
            R"("pageNumber":3,"bounds":{"x":10.5,"y":20,"width":100,"height":40},"zoomValue":1.0},)"
            R"({"id":101,"formFieldType":"Initials","name":"z2","value":"","isInitialField":null,"signatureType":null,)"
            R"("pageNumber":4,"bounds":{"x":1,"y":2,"width":3,"height":4},"zoomValue":null}],)"
            R"("cmdSignaturesUrl":["https://s/1"]})");
}

TEST_F(SignFlowTest, SeveralDigestInfosAreSignedInOrderUnderNumberedNames) {
  ScriptWholeRun(R"([{"uniqueId":"a","digestInfoBase64":")" + DigestInfoBase64(HashA) + R"("},)" +
                 R"({"uniqueId":"b","digestInfoBase64":")" + DigestInfoBase64(HashB) + R"("},)" +
                 R"({"uniqueId":"c","digestInfoBase64":")" + DigestInfoBase64(HashC) + R"("}])");
  ASSERT_EQ(Run(Args({"--yes", "--lang", "en"})), 0);

  // The progress lines remain Portuguese under --lang en; only the confirmation text follows the
  // option.
  EXPECT_THAT(out_.Text(), HasSubstr("    3 DigestInfo; signatureName=\"Ana Silva\"\n"));
  // One document with several hashes is listed as "Contrato (1)" to "Contrato (3)", so that the
  // user sees how many signatures are asked for.
  const Core::Prompts::SignConfirmationRequest confirmation(
      Origin(), "Ana Silva", "Ana Silva", {"Contrato (1)", "Contrato (2)", "Contrato (3)"}, std::string("en"));
  EXPECT_THAT(out_.Text(), HasSubstr(Core::Prompts::PromptTexts::English().ConfirmationBody(confirmation)));
  EXPECT_THAT(out_.Text(), HasSubstr("    3 assinatura(s) verificada(s) contra a chave pública\n"));

  const JsonNode confirm = JsonNode::Parse(server_.Requests().at(4).Body);
  const auto& signatures = confirm.Find("clientSignatures")->Items();
  ASSERT_EQ(signatures.size(), 3U);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected{
      {"a", HashA}, {"b", HashB}, {"c", HashC}};
  // Each id is checked with its own hash, so signatures in the wrong order would fail to verify
  // even though each is valid by itself.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(signatures[i].Find("uniqueId")->GetString(), expected[i].first);
    EXPECT_TRUE(Verifies(X509_get0_pubkey(certificate_.get()), signatures[i].Find("signatureBase64")->GetString(),
                         expected[i].second));
  }
}

TEST_F(SignFlowTest, MembersSpelledWithACapitalAreReadAndRequestsKeepTheirOwnNames) {
  // The document has no name, so "documento 42" is made from the requested id, while requests
  // carry the id 5 that the server returned. Members that may be numbers or strings, such as the
  // user id and the signature type, keep their type.
  Answer(R"({"Success":true,"Result":{"Id":5,"UserId":6,"DocStatus":"Draft","DocumentRecipient":[)"
         R"({"Code":"abc","Id":"r","SignatureType":1,"Recipient":{"Email":"ana@x.pt"},"DocumentRecipientField":[)"
         R"({"Id":1,"Value":"v","PageNumber":2,"Bounds":{"X":1,"Y":2,"Width":3,"Height":4}}]}]}})");
  Answer("{}");
  // The state is matched in any letter case. signatureName is absent, so nothing is printed for it
  // and null is sent. The hashes are ready at once, which makes this run six requests instead of
  // seven.
  Answer(R"({"Status":"AWAITINGCLIENTSIGNATURE","HashesToSign":[{"UniqueId":"u","DigestInfoBase64":")" +
         DigestInfoBase64(HashA) + R"("}]})");
  Answer("{}");
  Answer(R"({"Status":"Completed","SignedDocuments":[1],"SignaturesUrl":"https://s"})");
  Answer("{}");
  ASSERT_EQ(Run(Args({"--yes", "--full-chain"})), 0);

  EXPECT_THAT(out_.Text(), HasSubstr("    documento 'documento 42' estado=Draft | destinatário id=r email=ana@x.pt | "
                                     "zonas=1\n"));
  EXPECT_THAT(out_.Text(), HasSubstr("    1 DigestInfo; signatureName=\n"));
  EXPECT_THAT(out_.Text(), HasSubstr("    Completed; signedDocuments=1\n"));
  // With --full-chain the "(só a folha)" remark is dropped, even though the file holds just one
  // certificate.
  EXPECT_THAT(out_.Text(), HasSubstr(" | cadeia=1 cert(s)\n"));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 6U);
  // The form field is rebuilt with lower-case names. The bounds in the submit body below are
  // copied as received and so keep "X" and "Width".
  EXPECT_THAT(requests[1].Body,
              HasSubstr(R"("documents":[{"documentId":5,"name":"documento 42","type":"application/pdf","userId":6,)"
                        R"("formField":{"x":1,"y":2,"width":3,"height":4,"pageNumber":2}}]})"));
  EXPECT_THAT(requests[3].Body,
              HasSubstr(R"({"signCode":"abc","signatureName":null,"clientSignatures":[{"uniqueId":"u",)"));
  EXPECT_EQ(requests[5].Body,
            R"({"currentDocumentRecipientId":"r","allDocumentRecipient":[{"id":"r","signatureType":1}],)"
            R"("documentRecipientFieldUpdateProperties":[{"id":1,"formFieldType":null,"name":null,"value":"v",)"
            R"("isInitialField":null,"signatureType":null,"pageNumber":2,"bounds":{"X":1,"Y":2,"Width":3,"Height":4},)"
            R"("zoomValue":null}],"cmdSignaturesUrl":"https://s"})");
}

TEST_F(SignFlowTest, CheckReadsTheDocumentOnlyAndWarnsOfAnotherEmail) {
  // The recipient is bob while the certificate says ana, which gives a warning but still exit code
  // 0. Name and state are missing, so the document is named after its id and the state is left
  // blank.
  Answer(R"({"result":{"id":1,"documentRecipient":[{"code":"abc","id":3,"recipient":{"email":"bob@x.pt"},)"
         R"("documentRecipientField":[{}]}]}})");
  ASSERT_EQ(Run(Args({"--check"})), 0);
  EXPECT_EQ(out_.Text(),
            "certificado: Ana Silva | emails=ana@x.pt | cadeia=1 cert(s) (só a folha)\n"
            "servidor:    " +
                Origin() +
                "  documento 42\n"
                "[1] ler o documento do convite\n"
                "    documento 'documento 42' estado= | destinatário id=3 email=bob@x.pt | zonas=1\n"
                "    AVISO: o email do certificado não é o do destinatário — o servidor vai recusar (EmailMismatch).\n"
                "--check: nada foi enviado ao servidor além da leitura.\n");
  // The read was the only request, so --check stops before initiate.
  EXPECT_EQ(server_.Requests().size(), 1U);
}

TEST_F(SignFlowTest, NoWarningWithoutAnEmailOnEitherSide) {
  CertificateSpec withoutEmail;
  withoutEmail.Subject = {{"CN", "Ana Silva"}};
  // Overwrites signer.p12 and replaces certificate_, so the next run uses the certificate without
  // an address.
  p12_ = WriteP12(withoutEmail);
  Answer(
      R"({"result":{"documentRecipient":[{"code":"abc","recipient":{"email":"bob@x.pt"},"documentRecipientField":[{}]}]}})");
  ASSERT_EQ(Run(Args({"--check"})), 0);
  EXPECT_THAT(out_.Text(), HasSubstr(" | emails=— | "));
  EXPECT_THAT(out_.Text(), Not(HasSubstr("AVISO")));

  // Cleared so that the checks below look at the second run alone. There the certificate has an
  // address and the recipient has none.
  out_ = StringTextWriter();
  CertificateSpec withEmail;
  withEmail.SubjectAltEmails = {"ana@x.pt"};
  p12_ = WriteP12(withEmail);
  Answer(R"({"result":{"documentRecipient":[{"code":"abc","recipient":{},"documentRecipientField":[{}]}]}})");
  ASSERT_EQ(Run(Args({"--check"})), 0);
  EXPECT_THAT(out_.Text(), HasSubstr("email= | zonas=1\n"));
  EXPECT_THAT(out_.Text(), Not(HasSubstr("AVISO")));
}

TEST_F(SignFlowTest, TheServersTextsCannotDriveTheTerminal) {
  // In a raw string the escapes reach the JSON parser, which turns them into real characters:
  // escape, carriage return, a right-to-left override and a line feed. Each must be printed as
  // U+FFFD, while the harmless rest of a sequence, "[2J", stays visible.
  Answer(R"({"result":{"name":"Contrato\u001b[2J","docStatus":"P\r","documentRecipient":[{"code":"abc",)"
         R"("id":"\u202e7","recipient":{"email":"ana@x.pt\n"},"documentRecipientField":[{}]}]}})");
  ASSERT_EQ(Run(Args({"--check"})), 0);
  EXPECT_THAT(out_.Text(), HasSubstr("    documento 'Contrato\uFFFD[2J' estado=P\uFFFD | destinatário id=\uFFFD7 "
                                     "email=ana@x.pt\uFFFD | zonas=1\n"));
}

TEST_F(SignFlowTest, TheInvitationDocumentMustBeThere) {
  struct Case {
    std::string Answer;
    std::string Message;
  };
  // A success of false counts whether it is a boolean or the text "false", and a missing or null
  // result fails even with success true. An absent errorCode prints as nothing. The code is
  // compared with its letter case, and the first matching recipient decides, even if a later one
  // with the same code has zones.
  const std::vector<Case> cases{
      {R"({"success":false,"errorCode":"E42","result":{}})", "o servidor não entrega o documento: errorCode=E42"},
      {R"({"success":"false","result":{}})", "o servidor não entrega o documento: errorCode="},
      {R"({"success":true,"errorCode":7})", "o servidor não entrega o documento: errorCode=7"},
      {R"({"result":null})", "o servidor não entrega o documento: errorCode="},
      {"", "o servidor não entrega o documento: errorCode="},
      {R"({"result":{"documentRecipient":[{"code":"ABC","documentRecipientField":[{}]}]}})",
       "nenhum destinatário do documento corresponde a este código"},
      {R"({"result":{"documentRecipient":{"code":"abc"}}})",
       "nenhum destinatário do documento corresponde a este código"},
      {R"({"result":{"documentRecipient":[{"code":"abc","documentRecipientField":[]},)"
       R"({"code":"abc","documentRecipientField":[{}]}]}})",
       "o destinatário não tem zonas"},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.Answer);
    Answer(failure.Answer);
    EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes"})), failure.Message);
  }
  // One request per case, eight in all: each run ended right after the read.
  EXPECT_EQ(server_.Requests().size(), cases.size());
}

TEST_F(SignFlowTest, SuccessWrittenFalseInOtherCaseDoesNotStopTheRead) {
  // The text comparison for success is case-sensitive, so "False" is not a refusal, unlike the job
  // states, which match in any case.
  Answer(R"({"success":"False","result":{"documentRecipient":[{"code":"abc","documentRecipientField":[{}]}]}})");
  EXPECT_EQ(Run(Args({"--check"})), 0);
}

TEST_F(SignFlowTest, OnlySha256DigestInfosAreSigned) {
  std::vector<std::uint8_t> sha1DigestInfo{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                           0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  // Fills the 15 bytes above up to 35, the length that the refusal message must report.
  sha1DigestInfo.resize(35, 0xAB);
  const std::string good = R"({"uniqueId":"ok","digestInfoBase64":")" + DigestInfoBase64(HashA) + R"("})";
  struct Case {
    std::string Hashes;
    std::string Message;
  };
  // One bad entry refuses the whole batch, even after a good one. A missing value counts as 0
  // bytes, and a bare 32-byte hash without its prefix is refused too. An empty array and a value
  // that is no array are both treated as having no hashes.
  const std::vector<Case> cases{
      {"[" + good + R"(,{"uniqueId":"x","digestInfoBase64":")" + Runtime::Base64::Encode(sha1DigestInfo) + R"("}])",
       "o servidor enviou algo que não é um DigestInfo SHA-256 (35 bytes) — recusado"},
      {R"([{"uniqueId":"x"}])", "o servidor enviou algo que não é um DigestInfo SHA-256 (0 bytes) — recusado"},
      {R"([{"uniqueId":"x","digestInfoBase64":")" + Runtime::Base64::Encode(HashA) + R"("}])",
       "o servidor enviou algo que não é um DigestInfo SHA-256 (32 bytes) — recusado"},
      {"[]", "AwaitingClientSignature sem hashesToSign"},
      {R"({"a":1})", "AwaitingClientSignature sem hashesToSign"},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.Hashes);
    Answer(StandardDocument);
    Answer("{}");
    Answer(R"({"status":"AwaitingClientSignature","hashesToSign":)" + failure.Hashes + "}");
    EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes"})), failure.Message);
  }
  // Three requests each: nothing was confirmed.
  EXPECT_EQ(server_.Requests().size(), 3 * cases.size());
}

TEST_F(SignFlowTest, ADigestInfoThatIsNoBase64IsAFormatError) {
  Answer(StandardDocument);
  Answer("{}");
  // Undecodable text raises FormatException, a different type from the SignApiException used when
  // the bytes decode but are not a SHA-256 DigestInfo.
  Answer(R"({"status":"AwaitingClientSignature","hashesToSign":[{"uniqueId":"x","digestInfoBase64":"@@@"}]})");
  EXPECT_THROW((void)Run(Args({"--yes"})), Runtime::FormatException);
}

TEST_F(SignFlowTest, ARefusedConfirmationSendsNothingMore) {
  Answer(StandardDocument);
  Answer("{}");
  Answer(R"({"status":"AwaitingClientSignature","hashesToSign":[{"uniqueId":"h","digestInfoBase64":")" +
         DigestInfoBase64(HashA) + R"("}]})");
  // Caught by hand because the refusal's code has to be read, which EXPECT_THROW does not allow.
  try {
    (void)Run(Args());
    ADD_FAILURE() << "no refusal";
  } catch (const KovraException& refusal) {
    EXPECT_EQ(refusal.Code(), "ERR_USER_CANCELLED");
  }
  // Neither --yes nor a terminal is available, so the run has nobody to ask and treats that as a
  // refusal.
  EXPECT_THAT(out_.Text(), HasSubstr("Sem terminal para confirmar: use --yes para confirmar sem perguntar.\n"));
  EXPECT_THAT(out_.Text(), Not(HasSubstr("assinatura(s)")));
  // Document, initiate and one status request; the confirm request is never sent.
  EXPECT_EQ(server_.Requests().size(), 3U);
}

TEST_F(SignFlowTest, ADuplicatedUniqueIdFailsValidationBeforeAnythingIsShown) {
  Answer(StandardDocument);
  Answer("{}");
  const std::string entry = R"({"uniqueId":"same","digestInfoBase64":")" + DigestInfoBase64(HashA) + R"("})";
  // The same entry twice. Two signatures under one id could not be told apart, and the run must
  // stop with ERR_INVALID_ARGUMENT before the confirmation step prints anything.
  Answer(R"({"status":"AwaitingClientSignature","hashesToSign":[)" + entry + "," + entry + "]}");
  try {
    (void)Run(Args({"--yes"}));
    ADD_FAILURE() << "no validation failure";
  } catch (const KovraException& failure) {
    EXPECT_EQ(failure.Code(), "ERR_INVALID_ARGUMENT");
  }
  EXPECT_THAT(out_.Text(), Not(HasSubstr("--yes: confirmado")));
}

TEST_F(SignFlowTest, EachWaitIsBoundedByTheTimeout) {
  // Zero: the wait for the DigestInfo values fails before its first status request.
  Answer(StandardDocument);
  Answer("{}");
  // The number may have blanks around it and a plus sign, and is printed back as 0. The last state
  // is blank because no status was ever read.
  EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes", "--timeout", " +0 "})),
            "o job não chegou a 'AwaitingClientSignature' em 0s (último estado: )");
  EXPECT_EQ(server_.Requests().size(), 2U);

  // Two seconds: a status request at once and one after the 1.5 s pause; the next would be late.
  Answer(StandardDocument);
  Answer("{}");
  Answer(R"({"status":"Processing"})");
  Answer(R"({"status":"Processing"})");
  // Worked out on the jumping clock: requests at 0 s and 1.5 s, and the next pause would end at 3
  // s, beyond the limit of 2 s.
  EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes", "--timeout", "2"})),
            "o job não chegou a 'AwaitingClientSignature' em 2s (último estado: Processing)");
  // The count includes the two requests of the first run: 2 + 4 = 6.
  EXPECT_EQ(server_.Requests().size(), 6U);
}

TEST_F(SignFlowTest, AFailedJobAndAnHttpErrorEndTheRun) {
  Answer(StandardDocument);
  Answer("{}");
  // A failed state ends the wait at once, without polling until the time-out, and the server's own
  // error texts go into the message.
  Answer(R"({"status":"FAILED","error":"bad","errorCode":"E1"})");
  EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes"})), "o job falhou: error=bad errorCode=E1");

  server_.Enqueue(ScriptedResponse::Json(404, R"({"error":"x"})"));
  // The message names the path without its query, so the signing code does not appear in it.
  EXPECT_EQ(FailureOf<SignApiException>(Args({"--yes"})), R"(GET /api/Sign/document -> HTTP 404: {"error":"x"})");
}

// No resolver knows the name: a proxy tunnels every connection to a local server whose
// certificate names the ASCII form, so what the client sends is what reaches a real server.
class InternationalHostTest : public SignFlowTest {
 protected:
  // The Punycode form of "münchen". Names under .invalid are reserved and never resolve, so a
  // connection that bypassed the proxy could not succeed.
  static constexpr const char* AsciiHost = "xn--mnchen-3ya.invalid";

  // The certificate comes from the shared CA, so the usual CA file still fits, and it names only
  // the ASCII form. Each member is built from the one before it, so their declaration order must
  // stay certificate, server, proxy.
  InternationalHostTest()
      : certificate_(Tests::Fixtures::IssueServerCertificate(SharedTlsTestPki().Ca.get(), SharedTlsTestPki().CaKey.get(),
                                                             SharedTlsTestPki().ServerKey.get(),
                                                             std::string("DNS:") + AsciiHost)),
        named_(certificate_.get(), SharedTlsTestPki().ServerKey.get()),
        proxy_(named_.Port()) {}

  // The usual arguments without --base-url, so that each test can supply the address by option, by
  // link or through the environment.
  [[nodiscard]] std::vector<std::string> ArgsWithout(std::vector<std::string> address) const {
    std::vector<std::string> args{"--document-id", "42",          "--code",    "abc",   "--p12",
                                  p12_,            "--password-file", passwordFile_, "--ca-file", caFile_};
    args.insert(args.end(), address.begin(), address.end());
    return args;
  }

  // Every request of the run reached the server under the ASCII name (with the port when
  // it is not 443), through a tunnel asked for under that name.
  void ExpectAsciiHostOnTheWire(const std::string& authority, const std::string& connectTarget) const {
    const std::vector<RecordedRequest> requests = named_.Requests();
    // Fatal, because the loop below would pass without checking anything if no request had
    // arrived.
    ASSERT_FALSE(requests.empty());
    for (const RecordedRequest& request : requests) {
      EXPECT_EQ(request.Header("Host"), authority) << request.Target;
    }
    EXPECT_EQ(requests.front().Target, "/api/Sign/document?signCode=abc&documentId=42");
    const std::vector<std::string> targets = proxy_.ConnectTargets();
    // Proves that the proxy was used at all. A CONNECT target always carries the port, even 443,
    // which the Host header leaves out.
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets) {
      EXPECT_EQ(target, connectTarget);
    }
  }

  // The server's certificate. It hides the base fixture's member of the same name, which is the
  // signer's and is still the one that WriteP12 sets.
  X509Ptr certificate_;
  TlsTestServer named_;
  Tests::Fixtures::ConnectProxy proxy_;
  // Sends the client through the local proxy. The other proxy variables below are given no value,
  // so that settings on the machine cannot redirect the connection or exempt the host from it.
  Testing::ScopedEnvironment viaProxy_{"https_proxy", proxy_.Address()};
  Testing::ScopedEnvironment viaProxyUpper_{"HTTPS_PROXY", std::nullopt};
  Testing::ScopedEnvironment allProxy_{"all_proxy", std::nullopt};
  Testing::ScopedEnvironment noProxy_{"no_proxy", std::nullopt};
  Testing::ScopedEnvironment noProxyUpper_{"NO_PROXY", std::nullopt};
};

TEST_F(InternationalHostTest, ABaseUrlIsUsedInItsAsciiFormEverywhere) {
  ScriptWholeRun(named_, R"([{"uniqueId":"h1","digestInfoBase64":")" + DigestInfoBase64(HashA) + R"("}])");
  ASSERT_EQ(Run(ArgsWithout({"--base-url", "https://münchen.invalid/", "--yes"})), 0);

  // The printed origin has neither the trailing slash nor the default port.
  const std::string origin = std::string("https://") + AsciiHost;
  EXPECT_THAT(out_.Text(), HasSubstr("\nservidor:    " + origin + "  documento 42\n"));
  // The confirmation names the origin the same way.
  EXPECT_THAT(out_.Text(), HasSubstr(Core::Prompts::PromptTexts::For(std::string("pt")).FormatInstruction(origin)));
  EXPECT_THAT(out_.Text(), HasSubstr("OK — documento assinado."));
  // All seven requests went to the server behind the proxy, not just the first one.
  EXPECT_EQ(named_.Requests().size(), 7U);
  ExpectAsciiHostOnTheWire(AsciiHost, std::string(AsciiHost) + ":443");
}

TEST_F(InternationalHostTest, ALinkWithAPercentEncodedHostIsUsedInItsAsciiForm) {
  named_.Enqueue(ScriptedResponse::Json(200, StandardDocument));
  // %C3%BC is the UTF-8 form of "ü", so the host must be decoded before it is converted. --check
  // keeps the run to a single read.
  ASSERT_EQ(Run(ArgsWithout({"--link", "https://m%C3%BCnchen.invalid/convite?documentId=42&code=abc", "--check"})),
            0);
  EXPECT_THAT(out_.Text(), HasSubstr("\nservidor:    https://xn--mnchen-3ya.invalid  documento 42\n"));
  EXPECT_EQ(named_.Requests().size(), 1U);
  ExpectAsciiHostOnTheWire(AsciiHost, std::string(AsciiHost) + ":443");
}

TEST_F(InternationalHostTest, TheAddressFromTheEnvironmentIsUsedInItsAsciiForm) {
  named_.Enqueue(ScriptedResponse::Json(200, StandardDocument));
  const EnvironmentReader variables = [](const std::string& name) {
    // The capital "Ü" must be lowered before the conversion, or a different ASCII name would
    // result.
    return name == "ZENTRAVO_SIGN_BASE_URL" ? std::optional<std::string>("https://MÜNCHEN.invalid:8443/")
                                            : std::nullopt;
  };
  // Neither --base-url nor --link is given, so the address can only come from the variable. Port
  // 8443 then has to appear in the Host header and in the CONNECT target alike.
  ASSERT_EQ(Run(ArgsWithout({"--check"}), variables), 0);
  EXPECT_THAT(out_.Text(), HasSubstr("\nservidor:    https://xn--mnchen-3ya.invalid:8443  documento 42\n"));
  ExpectAsciiHostOnTheWire(std::string(AsciiHost) + ":8443", std::string(AsciiHost) + ":8443");
}

TEST_F(SignFlowTest, AServerOutsideTheTrustRootsIsANetworkError) {
  // A CA file that holds no certificate, so the server's issuer is not among the trusted ones.
  const std::string otherCa = Write("other.pem", "");
  EXPECT_THROW((void)Run({"--base-url", server_.BaseAddress(), "--document-id", "1", "--code", "abc", "--p12", p12_,
                          "--password-file", passwordFile_, "--ca-file", otherCa}),
               Runtime::HttpRequestException);
  // The output has already reached step 1, so the failure belongs to the first request and not to
  // the preparation.
  EXPECT_THAT(out_.Text(), HasSubstr("[1] ler o documento do convite\n"));
  // The connection failed before any HTTP request was sent, so the signing code in the query never
  // left the client.
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
