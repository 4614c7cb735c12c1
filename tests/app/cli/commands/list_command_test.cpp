/*
 * Checks what the list command prints with and without a PKCS#12 file, which option errors it
 * raises, and how one certificate line is laid out. Fixtures build the certificates, and the file
 * tests store them with a password file in a temporary folder before calling the command. The
 * label tests skip the loading and hand a verdict straight to the printing method, so each label
 * is reached without a certificate that earns it.
 */
#include "app/cli/commands/list_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/cli_certificate.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/console/text_writer.hpp"
#include "core/certificates/certificate_rejection.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Certificates::Certificate;
using Core::Certificates::CertificateRejection;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeCertificate;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::TempDir;
using namespace std::chrono;

const std::string StoreNotice = "Linux: sem loja do sistema na v1 (use --p12).\n";

std::string ListOutput(const std::vector<std::string>& args) {
  StringTextWriter out;
  // A non-fatal check: on a wrong code the text is still returned, and the caller's comparison
  // adds its own message.
  EXPECT_EQ(ListCommand::Run(args, out), 0);
  return out.Text();
}

// A certificate valid until 23:30 UTC on 17 May 2031.
CertificateSpec LateExpiry() {
  CertificateSpec spec;
  // Only the common name appears in the expected lines; the organisation is there to show that it
  // is left out.
  spec.Subject = {{"O", "Zentravo"}, {"CN", "Ana Silva"}};
  // Half an hour before midnight UTC: at UTC+1 it is already 00:30 on 18 May, so a date taken from
  // local time would come out a day late.
  spec.NotAfter = sys_days(year(2031) / May / 17) + hours(23) + minutes(30);
  return spec;
}

TEST(ListCommandTest, WithoutP12ListsTheEmptyStore) {
  const std::string expected = StoreNotice + "0 certificado(s) aceite(s).\n";
  EXPECT_EQ(ListOutput({}), expected);
  EXPECT_EQ(ListOutput({"--all"}), expected);
  // The password file does not exist, yet the result is the same: without --p12 it is not needed.
  EXPECT_EQ(ListOutput({"--password-file", "/nowhere/at/all"}), expected);
}

TEST(ListCommandTest, OptionErrorsComeBeforeAnyOutput) {
  // In order: a missing value, a value given to a flag, an unknown option, a stray word, and an
  // option in the wrong case.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--p12"}, {"--all=1"}, {"--bogus"}, {"list"}, {"--P12", "a.p12"}}) {
    StringTextWriter out;
    // The first argument is printed on failure to tell which case broke.
    EXPECT_THROW(ListCommand::Run(args, out), CliUsageException) << args.front();
    EXPECT_EQ(out.Text(), "");
  }
}

class ListCommandFileTest : public ::testing::Test {
 protected:
  // Writing the same name again replaces the file, so the helpers below can be called several
  // times in one test.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string P12(const CertificateSpec& spec) const {
    // Held in a local variable so that the raw pointers taken from it stay valid while the file is
    // built.
    const auto key = SharedRsaKey();
    // The temporary certificate lives until the end of this full statement, which covers Build;
    // splitting the chain would need a named owner for it.
    const auto built = Pkcs12Builder().Add(MakeX509(spec, key.get()).get(), key.get()).Build();
    return Write("cert.p12", std::string(built.begin(), built.end()));
  }
  // P12 sets no password on the builder, so this text has to agree with the builder's default.
  std::string PasswordFile() const { return Write("pw.txt", "secret\n"); }

  TempDir directory_;
};

TEST_F(ListCommandFileTest, ListsTheLeafOfTheFile) {
  const std::string path = P12(LateExpiry());
  // P12 does not hand back the certificate it makes, so the expected thumbprint is read from the
  // finished file.
  const std::string thumbprint =
      Thumbprint(*CliCertificate::FromPkcs12(path, PasswordFile(), false).Leaf());
  const std::string expected = "Ficheiro " + path + ":\n  [aceite] Ana Silva | emitido por Ana Silva | válido até " +
                               "2031-05-17 | " + thumbprint + "\n";
  EXPECT_EQ(ListOutput({"--p12", path, "--password-file", PasswordFile()}), expected);
  // The attached form of the options gives the same result, and --all changes nothing for an
  // accepted certificate.
  EXPECT_EQ(ListOutput({"--all", "--p12=" + path, "--password-file=" + PasswordFile()}), expected);
}

TEST_F(ListCommandFileTest, ARefusedLeafIsListedWithItsReason) {
  CertificateSpec expired;
  // Both limits are relative to the current time, so the certificate has been expired for a day
  // whenever the test runs.
  expired.NotBefore = system_clock::now() - hours(48);
  expired.NotAfter = system_clock::now() - hours(24);
  // Without --all: a refused leaf of a file named by the user is shown anyway.
  const std::string output = ListOutput({"--p12", P12(expired), "--password-file", PasswordFile()});
  EXPECT_NE(output.find(":\n  [recusado: fora da validade] Test Signer | emitido por Test Signer | "),
            std::string::npos)
      << output;
  // The closing count belongs to the store listing and must not appear for a file.
  EXPECT_EQ(output.find("certificado(s)"), std::string::npos);
}

TEST_F(ListCommandFileTest, LoadingFailuresLeaveNoOutput) {
  StringTextWriter out;
  // The password is wrong, and the heading with the file name must not be printed before loading
  // has succeeded.
  EXPECT_THROW(ListCommand::Run({"--p12", P12(LateExpiry()), "--password-file", Write("bad", "nope")}, out),
               Core::Protocol::KovraException);
  EXPECT_EQ(out.Text(), "");
}

struct LabelCase {
  CertificateRejection verdict;
  std::string label;
};

class ListCommandLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ListCommandLabelTest, PrintsTheVerdictsLabel) {
  const auto certificate = MakeCertificate(LateExpiry(), SharedRsaKey());
  StringTextWriter shown;
  // The verdict is given, not worked out from the certificate, so one valid certificate serves for
  // every label. The third argument asks for refused ones to be shown too.
  ListCommand::PrintCertificate(*certificate, GetParam().verdict, true, shown);
  EXPECT_EQ(shown.Text(), "  [" + GetParam().label + "] Ana Silva | emitido por Ana Silva | válido até 2031-05-17 | " +
                              Thumbprint(*certificate) + "\n");

  StringTextWriter hidden;
  ListCommand::PrintCertificate(*certificate, GetParam().verdict, false, hidden);
  // With that argument false, an accepted certificate prints the same line and a refused one
  // prints nothing.
  EXPECT_EQ(hidden.Text(), GetParam().verdict == CertificateRejection::None ? shown.Text() : "");
}

// A verdict is tested only if it has a row here, so a new one needs its label added.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ListCommandLabelTest,
    ::testing::Values(LabelCase{CertificateRejection::None, "aceite"},
                      LabelCase{CertificateRejection::NoPrivateKey, "recusado: sem chave privada"},
                      LabelCase{CertificateRejection::NotRsa, "recusado: chave não RSA"},
                      LabelCase{CertificateRejection::NotValidNow, "recusado: fora da validade"},
                      LabelCase{CertificateRejection::KeyUsageWithoutNonRepudiation,
                                "recusado: keyUsage sem nonRepudiation"},
                      LabelCase{CertificateRejection::Unreadable, "recusado: não foi possível ler o certificado"}));

TEST(ListCommandPrintTest, ExpiryIsTheUtcDayAndTheFourDigitYear) {
  CertificateSpec early;
  // Five minutes into the year in UTC, while zones to the west are still in 2049. X.509 also
  // changes its date encoding at 2050, from two-digit to four-digit years.
  early.NotAfter = sys_days(year(2050) / January / 1) + minutes(5);
  const auto certificate = MakeCertificate(early, SharedRsaKey());
  StringTextWriter out;
  ListCommand::PrintCertificate(*certificate, CertificateRejection::None, false, out);
  EXPECT_NE(out.Text().find(" | válido até 2050-01-01 | "), std::string::npos) << out.Text();
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
