/*
 * Runs the program as a child process and checks its `list` command by exit code, standard output
 * and standard error. The tests that need a certificate have P12 build a PKCS#12 file together
 * with the line expected for it, then pass the path and, in most cases, a password file on the
 * command line. The last test has no password file: it starts the program on a pseudo-terminal and
 * plays the user, waiting for the prompt before it types.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::ChildOutcome;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::RunChild;
using Tests::Fixtures::SharedRsaKey;
using Tests::Fixtures::TempDir;
using namespace std::chrono;

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

// X509_digest hashes the DER encoding, so the result identifies the whole certificate and not just
// its key. SHA-1 gives 20 bytes, hence 40 upper-case hex digits without separators; the high half
// of a byte comes first, so 0x3A becomes "3A".
std::string Thumbprint(const X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha1(), digest.data(), &length);
  std::string text;
  for (unsigned int index = 0; index < length; ++index) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    text.push_back(Hex[digest[index] >> 4]);
    text.push_back(Hex[digest[index] & 0x0F]);
  }
  return text;
}

// A certificate of "Ana Silva" valid until 23:30 UTC on 17 May 2031, in a file protected
// by the password "secret", and a password file holding it.
class ListEndToEndTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the bodies can rely on a program
  // path that is not empty.
  void SetUp() override {
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
  }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the path is handed to a child process. Binary mode keeps line endings as given, and a
  // second call with the same name replaces the content.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The file and the line list prints for its certificate.
  std::pair<std::string, std::string> P12(const CertificateSpec& spec, const std::string& label) const {
    const auto key = SharedRsaKey();
    const auto certificate = MakeX509(spec, key.get());
    const auto bytes = Pkcs12Builder().Add(certificate.get(), key.get()).Build();
    // The names in the expected line are fixed, so a spec with another CN needs this text changed
    // too. expiry_ is read here, at the time of the call: a test with another end date has to set
    // it before calling P12.
    return {Write("ana.p12", std::string(bytes.begin(), bytes.end())),
            "  [" + label + "] Ana Silva | emitido por Ana Silva | válido até " + expiry_ + " | " +
                Thumbprint(certificate.get())};
  }

  // Half an hour before midnight UTC, so that a date formatted in a zone well ahead of UTC would
  // show 18 May instead of 17 May.
  static CertificateSpec Valid() {
    CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    spec.NotAfter = sys_days(year(2031) / May / 17) + hours(23) + minutes(30);
    return spec;
  }

  // The line ending must not count as part of the password: the tests that use this file expect it
  // to open a certificate protected by "secret".
  std::string PasswordFile() const { return Write("pw.txt", "secret\r\n"); }

  static ChildOutcome Run(const std::vector<std::string>& args) { return RunChild(TestProgram(), args); }

  TempDir directory_;
  // Has to be the UTC day of the NotAfter passed to P12; the default matches Valid().
  std::string expiry_ = "2031-05-17";
};

TEST_F(ListEndToEndTest, ListsTheEmptyStore) {
  // With no file named, --all must make no difference: both forms succeed with a count of zero.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--all"}}) {
    const ChildOutcome outcome = Run(args);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "Linux: sem loja do sistema na v1 (use --p12).\n0 certificado(s) aceite(s).\n");
    EXPECT_EQ(outcome.Error, "");
  }
}

TEST_F(ListEndToEndTest, ListsTheCertificateOfAFile) {
  const auto [path, line] = P12(Valid(), "aceite");
  const ChildOutcome outcome = Run({"list", "--p12", path, "--password-file", PasswordFile()});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "Ficheiro " + path + ":\n" + line + "\n");
  EXPECT_EQ(outcome.Error, "");
}

TEST_F(ListEndToEndTest, TheExpiryIsTheUtcDayInAnyTimeZone) {
  // The C library treats a zone it can't find as UTC, so without the zone data the test would pass
  // and prove nothing.
  if (!std::filesystem::exists("/usr/share/zoneinfo/Pacific/Kiritimati")) {
    GTEST_SKIP() << "no time zone data";
  }
  // 23:30 UTC is already the next day at UTC+14.
  const auto [path, line] = P12(Valid(), "aceite");
  // env changes TZ for the child alone and then turns into the program, so the exit code is still
  // the program's own.
  const ChildOutcome outcome = RunChild(
      "/usr/bin/env", {"TZ=Pacific/Kiritimati", TestProgram(), "list", "--p12", path, "--password-file", PasswordFile()});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "Ficheiro " + path + ":\n" + line + "\n");
}

TEST_F(ListEndToEndTest, AnExpiredCertificateIsListedAsRefused) {
  CertificateSpec expired = Valid();
  expired.NotBefore = sys_days(year(2020) / January / 1);
  expired.NotAfter = sys_days(year(2021) / March / 2) + hours(12);
  expiry_ = "2021-03-02";
  const auto [path, line] = P12(expired, "recusado: fora da validade");
  const ChildOutcome outcome = Run({"list", "--p12", path, "--password-file", PasswordFile()});
  // A refused certificate is a normal result of listing, not a failure, so the exit code stays 0.
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "Ficheiro " + path + ":\n" + line + "\n");
}

TEST_F(ListEndToEndTest, AWrongPasswordIsAnError) {
  const auto [path, line] = P12(Valid(), "aceite");
  // The trailing space belongs to the password, unlike the line ending in PasswordFile, so "secret
  // " must not open the file.
  const ChildOutcome outcome = Run({"list", "--p12", path, "--password-file", Write("wrong.txt", "secret ")});
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error, "ERRO: ERR_WRONG_PASSWORD: password errada\n");
}

TEST_F(ListEndToEndTest, WithoutPasswordFileAndTerminalItIsAUsageError) {
  const auto [path, line] = P12(Valid(), "aceite");
  const ChildOutcome outcome = Run({"list", "--p12", path});
  // Exit code 2 marks a wrong command line, while 1, as for a wrong password, marks a failure
  // while doing the work.
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(outcome.Error, "ERRO: sem password: use --password-file\nUse «zentravo-kovra help».\n");
}

// Everything the program writes to its terminal until it closes it.
std::string ReadUntil(int master, std::string& seen, const std::string& wanted) {
  std::array<char, 1024> buffer{};
  // The search covers all the text gathered so far, so a prompt split over two reads is still
  // found. An empty `wanted` never ends the loop by itself and reads on to the end of the output.
  while (wanted.empty() || seen.find(wanted) == std::string::npos) {
    pollfd polled{master, POLLIN, 0};
    // A signal can interrupt the wait, which has no time limit; only that case starts again.
    if (::poll(&polled, 1, -1) < 0 && errno == EINTR) {
      continue;
    }
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got <= 0) {
      break;  // EIO once the program has ended and closed its side
    }
    seen.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return seen;
}

TEST_F(ListEndToEndTest, APasswordTypedOnTheTerminalIsNotEchoed) {
  const auto [path, line] = P12(Valid(), "aceite");
  const std::string binary = TestProgram();
  std::vector<std::string> argvText{binary, "list", "--p12", path};
  // execv wants pointers to writable characters. They point into argvText, which must therefore
  // stay alive and unchanged until the child has called execv.
  std::vector<char*> argv;
  for (std::string& text : argvText) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent talks to
  // it through `master`.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child must not return into the test runner. If execv fails, _exit ends it without running
  // the parent's exit handlers or flushing its copied buffers, and 127 shows up in the status
  // check below.
  if (pid == 0) {
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  std::string seen;
  // The prompt comes after echo has been switched off.
  ReadUntil(master, seen, "Password de ana.p12: ");
  // The DEL character takes back the x: "secrex" becomes "secre", and the t makes it "secret".
  // "\r" is what the Enter key sends. The hex escape ends before the t because t is no hex digit;
  // a letter from a to f there would become part of it.
  const std::string typed = "secrex\x7ft\r";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // Reads to the end before waiting for the child, which could otherwise block on a full terminal
  // buffer and never exit. Any echoed character would land in `seen` and break the comparison
  // below.
  ReadUntil(master, seen, "");
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  // The terminal turns "\n" into "\r\n" on output.
  EXPECT_EQ(seen, "Password de ana.p12: \r\nFicheiro " + path + ":\r\n" + line + "\r\n");
}

}  // namespace
}  // namespace Zentravo::Kovra
