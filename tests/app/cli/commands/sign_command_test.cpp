/*
 * Checks which e-mail address the sign command takes from a certificate, and what the command does
 * before it contacts a server. The first part builds certificates with hand-made alternative names
 * and calls CertificateEmails directly. The second part runs SignCommand::RunAsync with an
 * Environment whose client factory throws, so that a run stops exactly where the client is due and
 * no network is needed. What was printed up to then, and the arguments the factory was given, are
 * the results compared. Failures are checked as exception types and messages, because no guard
 * sits around the call.
 */
#include "app/cli/commands/sign_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "core/certificates/certificate.hpp"
#include "core/runtime/errors.hpp"
#include "tests/app/cli/console/scripted_console.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Certificates::Certificate;
using Core::Certificates::X509Ptr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeEcKey;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::TempDir;
namespace Runtime = Core::Runtime;

// --- the certificate's e-mail --------------------------------------------------------------

// Alternative names in this order: {GEN_DNS, "a.pt"}, {GEN_EMAIL, "a@a.pt"}; empty values allowed.
using AlternativeNames = std::vector<std::pair<int, std::string>>;

// Adds one subjectAltName extension holding the entries in the given order. Calling it again adds
// another extension and leaves the first one alone.
void AddSubjectAltNames(X509* certificate, const AlternativeNames& entries) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  for (const auto& [type, value] : entries) {
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    ASN1_STRING_set(text, value.data(), static_cast<int>(value.size()));
    GENERAL_NAME* name = GENERAL_NAME_new();
    // The set0 call hands `text` over to `name`, and the push below hands `name` to the list, so
    // neither may be freed on its own.
    GENERAL_NAME_set0_value(name, type, text);
    sk_GENERAL_NAME_push(names, name);
  }
  // Appended, so that a second extension of the kind can follow the first.
  EXPECT_EQ(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, X509V3_ADD_APPEND), 1);
  // The add1 call stored an encoded copy in the certificate, so the list is still owned here.
  // Freeing it frees its names and their strings as well.
  GENERAL_NAMES_free(names);
}

X509Ptr WithSubjectAltNames(const CertificateSpec& spec, const AlternativeNames& entries) {
  const auto key = SharedRsaKey();
  X509Ptr certificate = MakeX509(spec, key.get());
  AddSubjectAltNames(certificate.get(), entries);
  return certificate;
}

// With nullopt the certificate gets no added extension at all, which differs from an empty list,
// where an extension without entries would be added.
std::vector<std::string> EmailsOf(const CertificateSpec& spec,
                                  const std::optional<AlternativeNames>& alternativeNames = std::nullopt) {
  const auto key = SharedRsaKey();
  const Certificate certificate(alternativeNames ? WithSubjectAltNames(spec, *alternativeNames)
                                                 : MakeX509(spec, key.get()));
  return SignCommand::CertificateEmails(certificate);
}

// The order of the attributes matters to callers, since the last emailAddress in the subject is
// the one that counts.
CertificateSpec Subject(Tests::Fixtures::NameAttributes attributes) {
  CertificateSpec spec;
  spec.Subject = std::move(attributes);
  return spec;
}

TEST(CertificateEmailsTest, FirstAlternativeEmailElseLastSubjectEmailAddress) {
  const CertificateSpec twoSubjectEmails =
      Subject({{"emailAddress", "first@x.pt"}, {"CN", "Ana"}, {"emailAddress", "last@x.pt"}});
  EXPECT_THAT(EmailsOf(twoSubjectEmails), ElementsAre("last@x.pt"));
  EXPECT_THAT(
      EmailsOf(twoSubjectEmails, AlternativeNames{{GEN_DNS, "ana.pt"}, {GEN_EMAIL, "San@X.pt"}, {GEN_EMAIL, "o@x.pt"}}),
      ElementsAre("San@X.pt"));
  EXPECT_THAT(EmailsOf(twoSubjectEmails, AlternativeNames{{GEN_DNS, "ana.pt"}}), ElementsAre("last@x.pt"));
  EXPECT_THAT(EmailsOf(Subject({{"CN", "Ana"}})), IsEmpty());
  // An empty alternative e-mail is the e-mail name; it is not replaced by the subject's.
  EXPECT_THAT(EmailsOf(twoSubjectEmails, AlternativeNames{{GEN_EMAIL, ""}, {GEN_EMAIL, "b@x.pt"}}), IsEmpty());
}

// A certificate may carry the extension twice; the first one counts, as for its display name.
TEST(CertificateEmailsTest, TheFirstOfTwoAlternativeNameExtensionsCounts) {
  X509Ptr certificate = WithSubjectAltNames(Subject({{"emailAddress", "subject@x.pt"}}), {{GEN_EMAIL, "first@x.pt"}});
  AddSubjectAltNames(certificate.get(), {{GEN_EMAIL, "second@x.pt"}});
  EXPECT_THAT(SignCommand::CertificateEmails(Certificate(std::move(certificate))), ElementsAre("first@x.pt"));
}

// --- the option and preparation steps, up to the client ------------------------------------

// Thrown by the test's client factory: the flow got as far as creating its client.
struct ClientRequested {
  std::string BaseAddress;
  std::string Code;
  std::optional<std::string> CaFile;
};

// `Out` is what was printed before the run stopped. `Client` stays empty unless the factory was
// reached.
struct Outcome {
  std::string Out;
  std::optional<ClientRequested> Client;
};

// GoogleTest makes a new fixture for each test, so the folder, the console and the file counter
// start afresh every time.
class SignCommandPreparationTest : public ::testing::Test {
 protected:
  // A PKCS#12 file of the certificate (and extra keyless certificates), with the password file.
  std::string P12(const CertificateSpec& spec, EVP_PKEY* key, const std::vector<const X509*>& extra = {}) {
    const X509Ptr certificate = MakeX509(spec, key);
    Pkcs12Builder builder;
    // No password is set on the builder, so the text in PasswordFile has to match the one it uses
    // by itself.
    builder.Add(certificate.get(), key);
    for (const X509* other : extra) {
      builder.Add(other);
    }
    const std::vector<std::uint8_t> bytes = builder.Build();
    // The counter gives cert1.p12, cert2.p12 and so on. A test may need several files at once, as
    // the one with refused certificates does, and a fixed name would overwrite the earlier ones.
    const std::filesystem::path path = directory_.Path() / ("cert" + std::to_string(++files_) + ".p12");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Writes the file anew at each call. The stream is a temporary, closed at the end of its
  // statement, so the content is on disk before the path is returned. The line end is not part of
  // the password.
  std::string PasswordFile() const {
    const std::filesystem::path path = directory_.Path() / "password.txt";
    std::ofstream(path) << "secret\n";
    return path.string();
  }

  // A subject with only a common name, hence "emails=—" in the expected certificate line.
  static CertificateSpec Ana() {
    CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    return spec;
  }

  // Runs "sign" until it asks for its client; fails the test on any other end.
  Outcome RunToClient(std::vector<std::string> args, std::map<std::string, std::string> variables = {}) {
    StringTextWriter out;
    SignCommand::Environment environment;
    // The lambda owns the map, so it stays valid wherever the function is copied. An unknown name
    // gives nullopt, while a variable set to an empty string is returned as such.
    environment.Variables = [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    // ClientRequested does not derive from std::exception, so a handler for ordinary errors on the
    // way out cannot swallow it.
    environment.Clients = [](const std::string& baseAddress, const std::string& code,
                             const std::optional<std::string>& caFile) -> std::unique_ptr<SignApi> {
      throw ClientRequested{baseAddress, code, caFile};
    };
    environment.Console = &console_;
    Outcome outcome;
    try {
      (void)SignCommand::RunAsync(args, out, std::stop_token(), environment);
      ADD_FAILURE() << "the run ended without asking for a client";
    } catch (const ClientRequested& requested) {
      outcome.Client = requested;
    }
    // The writer lives outside the try block, so the lines printed before the throw are still
    // available.
    outcome.Out = out.Text();
    return outcome;
  }

  // Returns the message of an expected failure. An exception of another type passes through and
  // fails the test; a run that gets as far as the client gives the placeholder text, which matches
  // no expected message.
  template <typename Error>
  std::string FailureOf(const std::vector<std::string>& args, std::map<std::string, std::string> variables = {}) {
    try {
      (void)RunToClient(args, std::move(variables));
    } catch (const Error& error) {
      return error.Message();
    }
    return "(no such failure)";
  }

  TempDir directory_;
  Testing::ScriptedConsole console_{true};
  int files_ = 0;
};

TEST_F(SignCommandPreparationTest, PrintsTheCertificateAndServerLinesThenMakesTheClient) {
  const std::string p12 = P12(Ana(), SharedRsaKey().get());
  const Outcome outcome =
      RunToClient({"--document-id", "000042", "--code", "abc", "--p12", p12, "--password-file", PasswordFile(),
                   "--base-url", "https://Srv.Example:443/base//", "--ca-file", "ca.pem"});
  EXPECT_EQ(outcome.Out,
            "certificado: Ana Silva | emails=— | cadeia=1 cert(s) (só a folha)\n"
            "servidor:    https://srv.example  documento 42\n");
  ASSERT_TRUE(outcome.Client);
  EXPECT_EQ(outcome.Client->BaseAddress, "https://Srv.Example:443/base");
  EXPECT_EQ(outcome.Client->Code, "abc");
  EXPECT_EQ(outcome.Client->CaFile, "ca.pem");
}

TEST_F(SignCommandPreparationTest, FullChainCountsEveryCertificateAndEmailsAreListed) {
  const auto caKey = MakeEcKey();
  CertificateSpec caSpec;
  caSpec.Subject = {{"CN", "CA"}};
  caSpec.IsCa = true;
  const X509Ptr ca = MakeX509(caSpec, caKey.get());
  CertificateSpec spec = Ana();
  spec.SubjectAltEmails = {"ana@x.pt"};
  // The CA goes in without a key. With --full-chain it is counted next to the signer's
  // certificate, hence cadeia=2.
  const std::string p12 = P12(spec, SharedRsaKey().get(), {ca.get()});
  // The link supplies the address, the id and the code together. Its path and query are dropped
  // from the address, and the password is masked in the printed line but kept for the client.
  const Outcome outcome = RunToClient({"--link", "https://ana:pw@h:8443/c?documentId=7&code=k", "--p12", p12,
                                       "--password-file", PasswordFile(), "--full-chain"});
  EXPECT_EQ(outcome.Out,
            "certificado: Ana Silva | emails=ana@x.pt | cadeia=2 cert(s)\n"
            "servidor:    https://ana:***@h:8443  documento 7\n");
  ASSERT_TRUE(outcome.Client);
  EXPECT_EQ(outcome.Client->BaseAddress, "https://ana:pw@h:8443");
  EXPECT_EQ(outcome.Client->CaFile, std::nullopt);
}

TEST_F(SignCommandPreparationTest, TheFileWinsOverTheThumbprint) {
  const std::string p12 = P12(Ana(), SharedRsaKey().get());
  // Had the thumbprint been used, the run would have ended in a usage error, as it does for AB:CD
  // in the next test, and no client would have been asked for.
  EXPECT_TRUE(RunToClient({"--document-id", "1", "--code", "c", "--thumbprint", "00", "--p12", p12, "--password-file",
                           PasswordFile()})
                  .Client);
}

TEST_F(SignCommandPreparationTest, CertificateProblemsAreUsageErrorsAfterTheOptionChecks) {
  EXPECT_EQ(FailureOf<CliUsageException>({"--document-id", "1", "--code", "c"}),
            "indique --p12 FICHEIRO ou --thumbprint (loja do sistema)");
  // A password file alone names no certificate, so the message is the same as with no certificate
  // option.
  EXPECT_EQ(FailureOf<CliUsageException>({"--document-id", "1", "--code", "c", "--password-file", "pw"}),
            "indique --p12 FICHEIRO ou --thumbprint (loja do sistema)");
  // The thumbprint is repeated in the message as it was typed, colons included.
  EXPECT_EQ(FailureOf<CliUsageException>({"--document-id", "1", "--code", "c", "--thumbprint", "AB:CD"}),
            "nenhum certificado com thumbprint AB:CD na loja do utilizador");
  // Nothing is read before the options are known to be good.
  EXPECT_EQ(FailureOf<CliUsageException>({"--p12", "/missing/file.p12"}),
            "indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)");
  // Once the options are good, a missing file is an I/O error and not a usage error.
  EXPECT_THROW((void)RunToClient({"--document-id", "1", "--code", "c", "--p12", "/missing/file.p12"}),
               Runtime::IOException);
}

TEST_F(SignCommandPreparationTest, ACertificateTheRulesRefuseIsAUsageErrorNamingTheVerdict) {
  // Each of the three certificates breaks one rule: a validity that ended 24 hours ago, a key
  // usage with digitalSignature only, and an EC key in place of RSA.
  CertificateSpec expired = Ana();
  expired.NotBefore = std::chrono::system_clock::now() - std::chrono::hours(48);
  expired.NotAfter = std::chrono::system_clock::now() - std::chrono::hours(24);
  CertificateSpec withoutNonRepudiation = Ana();
  withoutNonRepudiation.KeyUsage = "critical,digitalSignature";
  const auto ecKey = MakeEcKey();
  const std::vector<std::pair<std::string, std::string>> cases{
      {P12(expired, SharedRsaKey().get()), "NotValidNow"},
      {P12(withoutNonRepudiation, SharedRsaKey().get()), "KeyUsageWithoutNonRepudiation"},
      {P12(Ana(), ecKey.get()), "NotRsa"},
  };
  for (const auto& [p12, verdict] : cases) {
    SCOPED_TRACE(verdict);
    EXPECT_EQ(FailureOf<CliUsageException>(
                  {"--document-id", "1", "--code", "c", "--p12", p12, "--password-file", PasswordFile()}),
              "o certificado não é aceite pelo filtro do helper (" + verdict + ")");
  }
}

TEST_F(SignCommandPreparationTest, AnAddressThatIsNoUriFailsAfterTheCertificateLine) {
  const std::string p12 = P12(Ana(), SharedRsaKey().get());
  const std::vector<std::string> certificate{"--p12", p12, "--password-file", PasswordFile()};
  // RunToClient does not fit here, because it lets other exceptions escape and the printed text
  // would be lost with them. This version expects the exception and returns the output.
  const auto run = [&](std::vector<std::string> args, std::map<std::string, std::string> variables) {
    args.insert(args.end(), certificate.begin(), certificate.end());
    StringTextWriter out;
    SignCommand::Environment environment;
    // Capturing by reference is enough, as the reader is used only during this call while
    // `variables` is alive.
    environment.Variables = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    environment.Clients = [](const std::string&, const std::string&,
                             const std::optional<std::string>&) -> std::unique_ptr<SignApi> {
      // A type other than the expected one, so that reaching the factory makes the EXPECT_THROW
      // below fail.
      throw std::logic_error("no client expected");
    };
    EXPECT_THROW((void)SignCommand::RunAsync(args, out, std::stop_token(), environment), Runtime::UriFormatException);
    return out.Text();
  };
  const std::string certificateLine = "certificado: Ana Silva | emails=— | cadeia=1 cert(s) (só a folha)\n";
  // A variable that is set but empty counts as given and fails; when it is absent, as in the tests
  // above, a run without --base-url does reach its client.
  EXPECT_EQ(run({"--document-id", "1", "--code", "c"}, {{"ZENTRAVO_SIGN_BASE_URL", ""}}), certificateLine);
  // Stripping the trailing slashes of "///" leaves nothing. The next address lacks a scheme, and
  // the urn link carries a good id and code but no host. In each case only the certificate line
  // has been printed.
  EXPECT_EQ(run({"--document-id", "1", "--code", "c", "--base-url", "///"}, {}), certificateLine);
  EXPECT_EQ(run({"--document-id", "1", "--code", "c", "--base-url", "assinar.zentravo.pt"}, {}), certificateLine);
  EXPECT_EQ(run({"--link", "urn:x?documentId=1&code=c"}, {}), certificateLine);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
