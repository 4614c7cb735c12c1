/*
 * Runs the sign command as a child process with a controlled environment and checks its exit code,
 * its output and, where a server takes part, the requests that arrive. The fixture writes the
 * certificate, password and CA files to a temporary folder, and their paths go in as options.
 * Server tests queue the scripted answer before starting the child, because the request comes in
 * while the test is waiting for it to end. Runs that talk to a server pass --check, so they stop
 * after reading the invitation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/connect_proxy.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/tls_test_pki.hpp"
#include "tests/fixtures/tls_test_server.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::RunChild;
using Tests::Fixtures::ScriptedResponse;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::SharedTlsTestPki;
using Tests::Fixtures::TempDir;
using Tests::Fixtures::TlsTestServer;

// Ends the usage errors, which exit with 2. The errors that exit with 1 come without it.
const std::string UsageHint = "Use «zentravo-kovra help».\n";

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

class SignEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
  }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    // The length of the string decides what is written, so the zero bytes of a PKCS#12 file
    // survive. The stream closes at the end of the statement, before a child can open the path.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // One certificate with a common name and no e-mail address, which is why the tests expect "Ana
  // Silva | emails=— | cadeia=1 cert(s)". The key and certificate stay in locals because the
  // builder is given raw pointers to them.
  std::string P12() const {
    CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    const auto key = SharedRsaKey();
    const auto certificate = MakeX509(spec, key.get());
    const auto bytes = Pkcs12Builder().Add(certificate.get(), key.get()).Build();
    return Write("ana.p12", std::string(bytes.begin(), bytes.end()));
  }

  // The program with these variables removed from its environment (or set, with "NAME=value").
  static ChildOutcome Run(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    // env reads its -u options first, then NAME=value pairs, then the program and its arguments.
    // Passing "ZENTRAVO_SIGN_CODE=c" therefore removes any inherited value and then sets c.
    // Further -u entries must come before the first assignment, as env stops looking for options
    // there.
    std::vector<std::string> command{"-u", "ZENTRAVO_SIGN_CODE", "-u", "ZENTRAVO_SIGN_BASE_URL"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(TestProgram());
    command.emplace_back("sign");
    command.insert(command.end(), args.begin(), args.end());
    return RunChild("/usr/bin/env", command);
  }

  TempDir directory_;
};

TEST_F(SignEndToEndTest, WithoutOptionsAsksForTheDocumentAndCode) {
  const ChildOutcome outcome = Run({}, {});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error, "ERRO: indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)\n" + UsageHint);
}

TEST_F(SignEndToEndTest, UsageAndUnexpectedErrors) {
  struct Case {
    std::vector<std::string> Environment;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Error;
  };
  // The cases also pin the order of the checks. The exclusive options and the bad timeout are
  // reported although no certificate was given, so both come before the demand for --p12 or
  // --thumbprint. An empty ZENTRAVO_SIGN_CODE counts as missing. The first bad link has no scheme,
  // and the second has a host character with no valid ASCII form.
  const std::vector<Case> cases{
      {{},
       {"--document-id", "1", "--code", "c", "--leaf-only", "--full-chain"},
       2,
       "ERRO: --leaf-only e --full-chain são exclusivos\n" + UsageHint},
      {{"ZENTRAVO_SIGN_CODE=c"}, {"--document-id", "1", "--yes=no"}, 2, "ERRO: --yes não leva valor\n" + UsageHint},
      {{"ZENTRAVO_SIGN_CODE=c"},
       {"--document-id", "1"},
       2,
       "ERRO: indique --p12 FICHEIRO ou --thumbprint (loja do sistema)\n" + UsageHint},
      {{"ZENTRAVO_SIGN_CODE="},
       {"--document-id", "1"},
       2,
       "ERRO: indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)\n" + UsageHint},
      {{},
       {"--document-id", "1", "--code", "c", "--timeout", "soon"},
       1,
       "ERRO inesperado (FormatException): The input string 'soon' was not in a correct format.\n"},
      {{},
       {"--link", "assinar.zentravo.pt/convite"},
       1,
       "ERRO inesperado (UriFormatException): Invalid URI: The format of the URI could not be determined.\n"},
      {{},
       {"--link", "https://a☃b.example/convite?documentId=1&code=c"},
       1,
       "ERRO inesperado (UriFormatException): Invalid URI: The hostname could not be converted to its ASCII form "
       "(string contains a disallowed character).\n"},
  };
  for (const Case& failure : cases) {
    // Names the failing case by its arguments; the checks below do not stop the loop, so the other
    // cases still run.
    SCOPED_TRACE(::testing::PrintToString(failure.Args));
    const ChildOutcome outcome = Run(failure.Environment, failure.Args);
    EXPECT_EQ(outcome.ExitCode, failure.ExitCode);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Error, failure.Error);
  }
}

TEST_F(SignEndToEndTest, AnEmptyServerAddressFromTheEnvironmentIsAnInvalidUri) {
  // Unlike an empty code, an empty base address is not treated as missing: it is parsed and fails
  // as a URI, with exit code 1 and no hint.
  const ChildOutcome outcome = Run({"ZENTRAVO_SIGN_BASE_URL="}, {"--document-id", "1", "--code", "c", "--p12", P12(),
                                                                 "--password-file", Write("pw.txt", "secret\n")});
  EXPECT_EQ(outcome.ExitCode, 1);
  // The certificate line comes out before the address is parsed, so the run needs a readable
  // certificate to get as far as the error.
  EXPECT_EQ(outcome.Out, "certificado: Ana Silva | emails=— | cadeia=1 cert(s) (só a folha)\n");
  EXPECT_EQ(outcome.Error, "ERRO inesperado (UriFormatException): Invalid URI: The URI is empty.\n");
}

TEST_F(SignEndToEndTest, CheckReadsTheInvitationFromTheServer) {
  TlsTestServer server(SharedTlsTestPki().Server.get(), SharedTlsTestPki().ServerKey.get());
  server.Enqueue(ScriptedResponse::Json(
      200, R"({"success":true,"result":{"id":42,"name":"Contrato","docStatus":"Pending","documentRecipient":[)"
           R"({"code":"a b","id":7,"recipient":{"email":"ana@x.pt"},"documentRecipientField":[{"id":1}]}]}})"));
  // Both values change on the way. The id 042 is read as a number and sent as 42. The plus in a+b
  // decodes to a space, which matches the recipient code "a b" in the answer, and goes out again
  // as a%20b.
  const std::string link = server.BaseAddress() + "/convite?documentId=042&code=a+b";
  const ChildOutcome outcome =
      Run({"ZENTRAVO_SIGN_BASE_URL=https://ignored.example"},
          {"--link", link, "--p12", P12(), "--password-file", Write("pw.txt", "secret\n"), "--ca-file",
           Write("ca.pem", Tests::Fixtures::ToPem(SharedTlsTestPki().Ca.get())), "--check"});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error;
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(outcome.Out,
            "certificado: Ana Silva | emails=— | cadeia=1 cert(s) (só a folha)\n"
            "servidor:    " +
                server.BaseAddress() +
                "  documento 42\n"
                "[1] ler o documento do convite\n"
                "    documento 'Contrato' estado=Pending | destinatário id=7 email=ana@x.pt | zonas=1\n"
                "--check: nada foi enviado ao servidor além da leitura.\n");
  const auto requests = server.Requests();
  // Stops here if the count is off, since indexing an empty vector is undefined. Exactly one
  // request also proves that --check sent nothing after the read.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Target, "/api/Sign/document?signCode=a%20b&documentId=42");
}

TEST_F(SignEndToEndTest, AnInternationalHostReachesTheServerInItsAsciiForm) {
  // No resolver knows the name: a proxy tunnels to a local server whose certificate names it.
  const auto& pki = SharedTlsTestPki();
  // The certificate carries the ASCII name because that is the form the client connects to and
  // verifies. It is issued for the same key that the server is then started with.
  const auto certificate =
      Tests::Fixtures::IssueServerCertificate(pki.Ca.get(), pki.CaKey.get(), pki.ServerKey.get(),
                                              "DNS:xn--mnchen-3ya.invalid");
  TlsTestServer server(certificate.get(), pki.ServerKey.get());
  Tests::Fixtures::ConnectProxy proxy(server.Port());
  server.Enqueue(ScriptedResponse::Json(
      200, R"({"result":{"documentRecipient":[{"code":"c","id":7,"documentRecipientField":[{"id":1}]}]}})"));
  const ChildOutcome outcome =
      Run({"-u", "no_proxy", "-u", "NO_PROXY", "-u", "all_proxy", "-u", "HTTPS_PROXY", "https_proxy=" + proxy.Address()},
          {"--base-url", "https://München.invalid", "--document-id", "42", "--code", "c", "--p12", P12(),
           "--password-file", Write("pw.txt", "secret\n"), "--ca-file", Write("ca.pem", Tests::Fixtures::ToPem(pki.Ca.get())),
           "--check"});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Error;
  EXPECT_THAT(outcome.Out, ::testing::HasSubstr("\nservidor:    https://xn--mnchen-3ya.invalid  documento 42\n"));
  EXPECT_THAT(outcome.Out, ::testing::HasSubstr("\n--check: nada foi enviado ao servidor além da leitura.\n"));
  // The tunnel request spells out the default port 443, while the Host header below leaves it out.
  // Both must carry the ASCII name, in lower case although the option has a capital M.
  EXPECT_EQ(proxy.ConnectTargets(), std::vector<std::string>{"xn--mnchen-3ya.invalid:443"});
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].Header("Host"), "xn--mnchen-3ya.invalid");
  EXPECT_EQ(requests[0].Target, "/api/Sign/document?signCode=c&documentId=42");
}

TEST_F(SignEndToEndTest, AnAnswerPastItsBoundsIsANetworkErrorNamingTheLimit) {
  ScriptedResponse endless;
  endless.Endless = true;
  ScriptedResponse hugeHeader = ScriptedResponse::Json(200, "{}");
  // 1 MiB in a single header, about ten times the 102400 bytes allowed for a line.
  hugeHeader.Headers.emplace_back("X-Huge", std::string(std::size_t{1} << 20U, 'h'));
  const std::string bodyLimit = "ERRO de rede: The response body is larger than the limit of 16 MiB (16777216 bytes).\n";
  const std::vector<std::pair<ScriptedResponse, std::string>> cases{
      {ScriptedResponse::Bomb(ScriptedResponse::Encoding::Gzip, std::size_t{64} << 20U), bodyLimit},
      {endless, bodyLimit},
      {hugeHeader, "ERRO de rede: A response header line is longer than the limit of 100 KiB (102400 bytes).\n"},
      // [0,0,...] just under the body's limit: valid JSON of eight million values.
      {ScriptedResponse::JsonArray("0", ((std::size_t{16} << 20U) - 1) / 2),
       "ERRO de rede: The response body holds more JSON values than the limit of 100000.\n"},
      // A JSON string of 8 MiB in ISO-8859-1, twice as long in UTF-8.
      {[] {
         // 8388608 bytes of 0xE9 and two quotes stay well under the body limit. Each 0xE9 becomes
         // two bytes in UTF-8, so the text grows to 16777218 bytes, two past the limit on decoded
         // text.
         ScriptedResponse latin1 = ScriptedResponse::Json(200, '"' + std::string(std::size_t{8} << 20U, '\xE9') + '"');
         // Assigning replaces the whole header list, so this content type with its charset is the
         // only one left in it.
         latin1.Headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
         latin1.ContentEncoding = ScriptedResponse::Encoding::Gzip;
         return latin1;
       }(),
       "ERRO de rede: The response text is larger than the limit of 16 MiB (16777216 bytes) once decoded.\n"},
  };
  // These files are the same for each case, so they are written once, ahead of the loop.
  const std::string p12 = P12();
  const std::string password = Write("pw.txt", "secret\n");
  const std::string ca = Write("ca.pem", Tests::Fixtures::ToPem(SharedTlsTestPki().Ca.get()));
  for (const auto& [response, error] : cases) {
    SCOPED_TRACE(error);
    // A new server for each case keeps a leftover answer or a broken connection from reaching the
    // next one.
    TlsTestServer server(SharedTlsTestPki().Server.get(), SharedTlsTestPki().ServerKey.get());
    server.Enqueue(response);
    const ChildOutcome outcome = Run({}, {"--base-url", server.BaseAddress(), "--document-id", "1", "--code", "c",
                                          "--p12", p12, "--password-file", password, "--ca-file", ca, "--check"});
    EXPECT_EQ(outcome.ExitCode, 1);
    // The step title is the last thing printed, so the failure falls within the read and the
    // closing --check line never appears.
    EXPECT_THAT(outcome.Out, ::testing::EndsWith("[1] ler o documento do convite\n"));
    EXPECT_EQ(outcome.Error, error);
  }
}

}  // namespace
}  // namespace Zentravo::Kovra
