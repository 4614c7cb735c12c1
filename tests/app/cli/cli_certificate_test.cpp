/*
 * Tests how a command obtains its signing certificate, from a PKCS#12 file or from a certificate
 * store, and how the password for a file is read or typed. Certificates and keys are generated
 * once per process and shared; the files are written to a temporary directory, and a scripted
 * console plays the terminal. The console's count of hidden inputs shows where no password was
 * asked for. Chain tests compare common names in order, with the leaf first. Store tests use a
 * fake source, apart from one that looks in the platform's own.
 */
#include "app/cli/cli_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "core/certificates/certificate_source.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/app/cli/console/scripted_console.hpp"
#include "tests/fixtures/ill_formed_text.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Certificates::Certificate;
using Core::Certificates::CertificateOrigin;
using Core::Certificates::EvpPkeyPtr;
using Core::Certificates::X509Ptr;
using Core::Protocol::KovraException;
using Core::Runtime::SecureBuffer;
using Testing::Char;
using Testing::Enter;
using Testing::ScriptedConsole;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::MakeEcKey;
using Tests::Fixtures::MakeX509;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::Pkcs12Options;
using Tests::Fixtures::TempDir;

// Keyed signers and keyless CAs; every certificate has a key of its own, so that no
// keyless certificate can be paired with a key of the file.
struct Pki {
  // The common name is the only subject part set, since the tests tell certificates apart by it.
  static CertificateSpec Spec(std::string commonName, bool isCa = false) {
    CertificateSpec spec;
    spec.Subject = {{"CN", std::move(commonName)}};
    spec.IsCa = isCa;
    return spec;
  }

  // Members are initialised in the order of their declaration. Keys must therefore stay above the
  // certificates, and each issuer above what it signs; otherwise a null or unset pointer would be
  // passed on.
  EvpPkeyPtr RootKey = MakeEcKey();
  EvpPkeyPtr IntermediateKey = MakeEcKey();
  EvpPkeyPtr KeyA = MakeEcKey();
  EvpPkeyPtr KeyB = MakeEcKey();
  X509Ptr Root = MakeX509(Spec("Root CA", true), RootKey.get());
  X509Ptr Intermediate = MakeX509(Spec("Intermediate CA", true), IntermediateKey.get(), Root.get(), RootKey.get());
  // Both signers share one issuer, so a file can hold two keyed certificates that differ only in
  // name and key.
  X509Ptr SignerA = MakeX509(Spec("Signer A"), KeyA.get(), Intermediate.get(), IntermediateKey.get());
  X509Ptr SignerB = MakeX509(Spec("Signer B"), KeyB.get(), Intermediate.get(), IntermediateKey.get());
};

// Built on first use and then kept, which spares each test the key generation. Tests share these
// objects, so code that takes ownership needs a copy or a reference of its own.
const Pki& TestPki() {
  static const Pki pki;
  return pki;
}

std::string CommonName(const Certificate& certificate) {
  // Zero-filled, so the text is terminated and a subject without a common name gives an empty
  // string.
  std::array<char, 256> name{};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.Native()), NID_commonName, name.data(),
                            static_cast<int>(name.size()));
  return name.data();
}

// Keeps the order of the chain, so comparing the result checks membership and order at once.
std::vector<std::string> Names(const CliCertificate& loaded) {
  std::vector<std::string> names;
  for (const auto& certificate : loaded.Chain()) {
    names.push_back(CommonName(*certificate));
  }
  return names;
}

class CliCertificateTest : public ::testing::Test {
 protected:
  // Writing a name a second time replaces the earlier content, which the loops below rely on.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = directory_.Path() / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is handed out. Binary mode keeps the line breaks as given.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // Takes the bytes of a built PKCS#12 file, zero bytes included, and passes them on by length.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& content) const {
    return Write(name, std::string(content.begin(), content.end()));
  }
  // No test creates this name, so opening it has to fail. It also serves to prove that a password
  // file was not read at all.
  [[nodiscard]] std::string Missing() const { return (directory_.Path() / "missing.txt").string(); }

  // "secret" in a password file.
  std::string PasswordFile() const { return Write("password.txt", "secret\n"); }

  // With the builder's default options the tests open the result with the content of PasswordFile.
  std::string P12(const std::string& name, const Pkcs12Builder& builder) const { return Write(name, builder.Build()); }

  // GoogleTest makes a new fixture for each test, so files, typed keys and prompt counts do not
  // carry over.
  TempDir directory_;
  ScriptedConsole console_;
};

// ---- Password files ----

struct PasswordFileCase {
  std::string name;
  std::string content;
  std::string password;
};

// Adds a parameter to the existing fixture, which a plain TestWithParam base would not bring
// along.
class CliCertificatePasswordFileTest : public CliCertificateTest,
                                       public ::testing::WithParamInterface<PasswordFileCase> {};

TEST_P(CliCertificatePasswordFileTest, ReadsThePasswordAsWritten) {
  // The second argument only names the certificate in a prompt; no such file exists or is needed.
  const std::optional<SecureBuffer> password =
      CliCertificate::ReadPassword(Write("pw.txt", GetParam().content), "cert.p12", console_);
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), GetParam().password);
  // A given password file must settle the matter without turning to the terminal, even when it is
  // empty.
  EXPECT_EQ(console_.HiddenInputsBegun, 0);
}

// The byte order mark picks the encoding and is not part of the password. FF FE also begins the
// UTF-32 mark FF FE 00 00, so the longer one has to be tried first. In the big-endian case the
// pair D83D DD11 joins to U+1F511, four bytes in UTF-8. Texts with zero bytes carry an explicit
// length, as the literal would end early otherwise. In the last case no second byte fits its lead
// byte, so six bytes give six replacements.
INSTANTIATE_TEST_SUITE_P(
    Contents, CliCertificatePasswordFileTest,
    ::testing::Values(PasswordFileCase{"Plain", "secret", "secret"},
                      PasswordFileCase{"CrLfRemoved", "secret\r\n", "secret"},
                      PasswordFileCase{"EveryTrailingBreakRemoved", "secret\n\r\n\r\r", "secret"},
                      PasswordFileCase{"TrailingSpaceKept", "secret \n", "secret "},
                      PasswordFileCase{"LeadingSpaceAndInnerBreakKept", " a\nb\n", " a\nb"},
                      PasswordFileCase{"Utf8BomSkipped", "\xEF\xBB\xBFsenha\xC3\xA7\n", "senha\xC3\xA7"},
                      PasswordFileCase{"Empty", "", ""},
                      PasswordFileCase{"OnlyBreaks", "\r\n\n", ""},
                      PasswordFileCase{"Utf16LittleEndian", std::string("\xFF\xFEp\0\xE7\0\r\0\n\0", 10), "p\xC3\xA7"},
                      PasswordFileCase{"Utf16BigEndian", std::string("\xFE\xFF\xD8\x3D\xDD\x11\0\n", 8),
                                       "\xF0\x9F\x94\x91"},
                      PasswordFileCase{"Utf32LittleEndian", std::string("\xFF\xFE\0\0p\0\0\0\n\0\0\0", 12), "p"},
                      PasswordFileCase{"InvalidUtf8BecomesReplacement", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                      // One replacement per maximal ill-formed subpart, as a text reader does.
                      PasswordFileCase{"TruncatedCharacterIsOneReplacement", "a\xE2\x82" "b\xF0\x9F\x98",
                                       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
                      PasswordFileCase{"ImpossibleSecondByteEndsTheSubpart", "\xF0\x80\x80" "\xED\xA0\x80",
                                       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& param) { return param.param.name; });

TEST_F(CliCertificateTest, PasswordFilesReplaceEachMaximalIllFormedSubpartOnce) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf8Cases()) {
    const std::optional<SecureBuffer> password =
        CliCertificate::ReadPassword(Write("pw.txt", c.Input + "\n"), "cert.p12", console_);
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->View(), Tests::Fixtures::WithReplacements(c.PerSubpart)) << testing::PrintToString(c.Input);
  }
}

// Each case is written in both byte orders and must give the same password, so the replacement
// rule cannot depend on the order.
TEST_F(CliCertificateTest, Utf16PasswordFilesReplaceEachUnpairedSurrogateAndAnOddLastByte) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf16Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.LittleEndian));
    const std::string password = Tests::Fixtures::WithReplacements(c.PerUnit);
    const std::optional<SecureBuffer> little =
        CliCertificate::ReadPassword(Write("le.txt", "\xFF\xFE" + c.LittleEndian), "cert.p12", console_);
    const std::optional<SecureBuffer> big = CliCertificate::ReadPassword(
        Write("be.txt", "\xFE\xFF" + Tests::Fixtures::BigEndian(c.LittleEndian)), "cert.p12", console_);
    // Both values are dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(little.has_value() && big.has_value());
    EXPECT_EQ(little->View(), password);
    EXPECT_EQ(big->View(), password);
  }
}

TEST_F(CliCertificateTest, PasswordFileErrorsPassThrough) {
  EXPECT_THROW(static_cast<void>(CliCertificate::ReadPassword(Missing(), "cert.p12", console_)),
               Core::Runtime::FileNotFoundException);
  // A directory exists but cannot be read as a file; it gives the access error, not the one for a
  // missing file.
  EXPECT_THROW(static_cast<void>(CliCertificate::ReadPassword(directory_.Path().string(), "cert.p12", console_)),
               Core::Runtime::UnauthorizedAccessException);
}

// The path of the reading end of a pipe that holds `content`, as `<(…)` hands one over;
// the writing end is closed, so the reader sees the end after the content.
class PipePath {
 public:
  explicit PipePath(const std::string& content) : pipe_(Core::Runtime::MakePipe()) {
    // Nobody reads yet, so the content must fit into the pipe's buffer or this call would block
    // for good. The check also catches a short write.
    EXPECT_EQ(::write(pipe_.WriteEnd.Get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // As long as a writing end is open, a reader waits for more instead of seeing the end.
    pipe_.WriteEnd.Reset();
  }
  // The path names an open descriptor of this process, so it is valid only while this object
  // lives.
  [[nodiscard]] std::string Path() const { return "/dev/fd/" + std::to_string(pipe_.ReadEnd.Get()); }

 private:
  Core::Runtime::Pipe pipe_;
};

TEST_F(CliCertificateTest, APipeIsReadLikeAFile) {
  // Held in a named variable so that the descriptor stays open during the read.
  const PipePath password("secret\n");
  const std::optional<SecureBuffer> read = CliCertificate::ReadPassword(password.Path(), "cert.p12", console_);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->View(), "secret");

  const std::vector<std::uint8_t> p12 = Pkcs12Builder().Add(TestPki().SignerA.get(), TestPki().KeyA.get()).Build();
  const PipePath certificate(std::string(p12.begin(), p12.end()));
  // A second pipe with the same password, because reading the first one has emptied it.
  const PipePath again("secret");
  // The loaded object is a temporary that lives to the end of the full expression, long enough for
  // its leaf to be read.
  EXPECT_EQ(CommonName(*CliCertificate::FromPkcs12(certificate.Path(), again.Path(), false, console_).Leaf()),
            "Signer A");
}

TEST_F(CliCertificateTest, AFileThatNeverEndsIsCutOffAtItsLimit) {
  try {
    // A device like this reports no useful size and has no end, so the limit must be applied to
    // the bytes as they are read. Checking the size beforehand would not stop it.
    static_cast<void>(CliCertificate::ReadPassword("/dev/zero", "cert.p12", console_));
    ADD_FAILURE() << "/dev/zero was read as a password file";
  } catch (const Core::Runtime::IOException& error) {
    EXPECT_EQ(error.Message(), "The file '/dev/zero' is larger than 1048576 bytes.");
  }
  try {
    static_cast<void>(CliCertificate::FromPkcs12("/dev/zero", std::nullopt, false, console_));
    ADD_FAILURE() << "/dev/zero was read as a certificate file";
  } catch (const KovraException& error) {
    // The same excess is reported differently by kind of file: a protocol error with a code for
    // certificates, a plain I/O error for password files.
    EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
    EXPECT_EQ(error.Message(), "The certificate file is too large.");
  }
}

TEST_F(CliCertificateTest, WithoutPasswordFileThePasswordIsTyped) {
  // The keys are served in this order, and Enter ends the input without becoming part of the
  // password.
  console_.Keys = {Char(U's'), Char(U'e'), Enter()};
  const std::optional<SecureBuffer> password = CliCertificate::ReadPassword(std::nullopt, "cert.p12", console_);
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "se");
  // The prompt goes to the error writer, and the typed characters do not appear in it; the line
  // break follows once input is over.
  EXPECT_EQ(console_.ErrorText(), "Password de cert.p12: \n");

  // Without a terminal there is nobody to type. The result is no value rather than an empty
  // password, so the caller can tell the two apart.
  ScriptedConsole redirected(/*redirected=*/true);
  EXPECT_EQ(CliCertificate::ReadPassword(std::nullopt, "cert.p12", redirected), std::nullopt);
}

// ---- PKCS#12 files ----

TEST_F(CliCertificateTest, LoadsTheKeyedCertificateOfAFile) {
  const std::string path = P12("signer.p12", Pkcs12Builder().Add(TestPki().SignerA.get(), TestPki().KeyA.get()));
  const CliCertificate loaded = CliCertificate::FromPkcs12(path, PasswordFile(), false, console_);
  EXPECT_EQ(CommonName(*loaded.Leaf()), "Signer A");
  EXPECT_TRUE(loaded.Leaf()->HasPrivateKey());
  ASSERT_EQ(loaded.Chain().size(), 1u);
  // Pointer equality: the chain holds the leaf object itself and not a second copy of it.
  EXPECT_EQ(loaded.Chain().front(), loaded.Leaf());
  EXPECT_EQ(loaded.Origin(), CertificateOrigin::File);
  EXPECT_TRUE(loaded.ToString().starts_with("CliCertificate { Leaf = [Subject] CN=Signer A")) << loaded.ToString();
  EXPECT_TRUE(loaded.ToString().ends_with(", Origin = File }")) << loaded.ToString();
  // Two separate loads of one file compare equal, so equality cannot rest on the identity of the
  // loaded objects.
  EXPECT_EQ(loaded, CliCertificate::FromPkcs12(path, PasswordFile(), false, console_));
}

TEST_F(CliCertificateTest, TypedPasswordIsAskedWithTheFileNameOnly) {
  const std::string path = P12("signer.p12", Pkcs12Builder().Add(TestPki().SignerA.get(), TestPki().KeyA.get()));
  for (const char c : std::string("secret")) {
    console_.Keys.push_back(Char(static_cast<char32_t>(c)));
  }
  console_.Keys.push_back(Enter());
  const CliCertificate loaded = CliCertificate::FromPkcs12(path, std::nullopt, false, console_);
  EXPECT_EQ(CommonName(*loaded.Leaf()), "Signer A");
  // The full path went in, but only its last part is shown; the directory is left out of the
  // prompt.
  EXPECT_EQ(console_.ErrorText(), "Password de signer.p12: \n");
}

TEST_F(CliCertificateTest, NoPasswordWithoutTerminalIsAUsageError) {
  const std::string path = P12("signer.p12", Pkcs12Builder().Add(TestPki().SignerA.get(), TestPki().KeyA.get()));
  // The file does need a password, so the missing terminal becomes an error that names the option
  // to use.
  ScriptedConsole redirected(/*redirected=*/true);
  try {
    static_cast<void>(CliCertificate::FromPkcs12(path, std::nullopt, false, redirected));
    FAIL() << "no usage error";
  } catch (const CliUsageException& error) {
    EXPECT_EQ(error.Message(), "sem password: use --password-file");
  }
}

TEST_F(CliCertificateTest, WrongPasswordIsReportedOnce) {
  const std::string path = P12("signer.p12", Pkcs12Builder().Add(TestPki().SignerA.get(), TestPki().KeyA.get()));
  try {
    // Differs from the right password in the case of one letter only.
    static_cast<void>(CliCertificate::FromPkcs12(path, Write("wrong.txt", "Secret"), false, console_));
    FAIL() << "no error";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), "ERR_WRONG_PASSWORD");
    EXPECT_EQ(error.Message(), "password errada");
  }
  // A wrong password from a file ends the attempt; the user is not asked to type another.
  EXPECT_EQ(console_.HiddenInputsBegun, 0);
}

TEST_F(CliCertificateTest, FileThatOpensWithoutPasswordReadsAndAsksNothing) {
  // Both kinds: a MAC made with the empty password, and one made with no password at all.
  for (const std::optional<std::string>& filePassword : {std::optional<std::string>(""), std::optional<std::string>()}) {
    Pkcs12Options options;
    // The two variants derive different MAC keys in PKCS#12, so a loader trying just one of them
    // would ask for a password in the other case.
    options.Password = filePassword;
    const std::string path =
        P12("open.p12", Pkcs12Builder(options).Add(TestPki().SignerA.get(), TestPki().KeyA.get()));
    // The named password file does not exist: reading it would fail.
    const CliCertificate loaded = CliCertificate::FromPkcs12(path, Missing(), true, console_);
    EXPECT_EQ(CommonName(*loaded.Leaf()), "Signer A") << filePassword.has_value();
    // Together with the missing password file this shows that the attempt without a password comes
    // before either source is used.
    EXPECT_EQ(console_.HiddenInputsBegun, 0);
  }
}

TEST_F(CliCertificateTest, FileErrorsAndLoaderErrorsPassThrough) {
  EXPECT_THROW(static_cast<void>(CliCertificate::FromPkcs12(Missing(), PasswordFile(), false, console_)),
               Core::Runtime::FileNotFoundException);
  try {
    // One byte above 1,048,576. The size is judged before the content, and with no password file
    // given, a later check would have prompted first.
    static_cast<void>(CliCertificate::FromPkcs12(Write("big.p12", std::string(1'048'577, '\x30')), std::nullopt,
                                                 false, console_));
    FAIL() << "no error";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), "ERR_INVALID_ARGUMENT");
    EXPECT_EQ(error.Message(), "The certificate file is too large.");
  }
  try {
    // The password is right and the file is readable, but it holds only a CA without a key, so
    // nothing in it can sign.
    static_cast<void>(CliCertificate::FromPkcs12(P12("cas.p12", Pkcs12Builder().Add(TestPki().Root.get())),
                                                 PasswordFile(), false, console_));
    FAIL() << "no error";
  } catch (const KovraException& error) {
    EXPECT_EQ(error.Code(), "ERR_NO_PRIVATE_KEY");
  }
  // Covers the three failures above at once: a missing, an oversized and a keyless file end
  // without a prompt.
  EXPECT_EQ(console_.HiddenInputsBegun, 0);
}

TEST_F(CliCertificateTest, TheLastKeyedCertificateIsTheLeafAndNoKeyedOneJoinsTheChain) {
  const std::string path = P12("two.p12", Pkcs12Builder()
                                              .Add(TestPki().SignerA.get(), TestPki().KeyA.get())
                                              .Add(TestPki().Root.get())
                                              .Add(TestPki().SignerB.get(), TestPki().KeyB.get()));
  EXPECT_EQ(Names(CliCertificate::FromPkcs12(path, PasswordFile(), false, console_)),
            (std::vector<std::string>{"Signer B"}));
  // Signer A has a key but is not the leaf, so it stays out even when the full chain is asked for;
  // only the keyless Root CA follows Signer B.
  EXPECT_EQ(Names(CliCertificate::FromPkcs12(path, PasswordFile(), true, console_)),
            (std::vector<std::string>{"Signer B", "Root CA"}));
}

TEST_F(CliCertificateTest, FullChainFollowsTheLeafInReverseBagOrder) {
  const Pki& pki = TestPki();
  const std::string leafFirst = P12("a.p12", Pkcs12Builder()
                                                 .Add(pki.SignerA.get(), pki.KeyA.get())
                                                 .Add(pki.Intermediate.get())
                                                 .Add(pki.Root.get()));
  // Added as Intermediate, Root and returned as Root, Intermediate: the order comes from the file,
  // not from who issued whom.
  EXPECT_EQ(Names(CliCertificate::FromPkcs12(leafFirst, PasswordFile(), true, console_)),
            (std::vector<std::string>{"Signer A", "Root CA", "Intermediate CA"}));
  // Without the full chain the leaf stands alone.
  EXPECT_EQ(Names(CliCertificate::FromPkcs12(leafFirst, PasswordFile(), false, console_)),
            (std::vector<std::string>{"Signer A"}));

  const std::string rootFirst = P12("b.p12", Pkcs12Builder()
                                                 .Add(pki.SignerA.get(), pki.KeyA.get())
                                                 .Add(pki.Root.get())
                                                 .Add(pki.Intermediate.get()));
  const CliCertificate loaded = CliCertificate::FromPkcs12(rootFirst, PasswordFile(), true, console_);
  // Swapping the two CAs in the file swaps them in the result, which here happens to run from
  // issuer to issuer.
  EXPECT_EQ(Names(loaded), (std::vector<std::string>{"Signer A", "Intermediate CA", "Root CA"}));
  // Only the leaf may carry a key; the rest of the chain is there to be sent along.
  EXPECT_FALSE(loaded.Chain()[1]->HasPrivateKey());
  EXPECT_FALSE(loaded.Chain()[2]->HasPrivateKey());
}

TEST_F(CliCertificateTest, AKeylessCopyOfTheLeafIsNotAppended) {
  const Pki& pki = TestPki();
  Pkcs12Options options;
  // With no local key id in the file, nothing marks which copy of the certificate belongs to the
  // key.
  options.LocalKeyIds = false;
  // Both positions are tried because file order decides the order of the chain and could also
  // decide which copy is met first.
  for (const bool copyFirst : {true, false}) {
    Pkcs12Builder builder(options);
    if (copyFirst) {
      builder.Add(pki.SignerA.get());
    }
    builder.Add(pki.SignerA.get(), pki.KeyA.get()).Add(pki.Root.get());
    if (!copyFirst) {
      builder.Add(pki.SignerA.get());
    }
    // The result is the same either way: the leaf once, then the root, with the keyless copy
    // dropped.
    EXPECT_EQ(Names(CliCertificate::FromPkcs12(P12("copy.p12", builder), PasswordFile(), true, console_)),
              (std::vector<std::string>{"Signer A", "Root CA"}))
        << copyFirst;
  }
}

TEST_F(CliCertificateTest, DisposeDisposesEveryCertificateOfTheChain) {
  const Pki& pki = TestPki();
  const std::string path = P12("chain.p12", Pkcs12Builder()
                                                .Add(pki.SignerA.get(), pki.KeyA.get())
                                                .Add(pki.Intermediate.get())
                                                .Add(pki.Root.get()));
  // Shares ownership with the chain, so the certificates can still be examined after the loaded
  // object is gone.
  std::vector<std::shared_ptr<Certificate>> held;
  {
    CliCertificate loaded = CliCertificate::FromPkcs12(path, PasswordFile(), true, console_);
    held = loaded.Chain();
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0], loaded.Leaf());
    // Moving hands the certificates over without disposing them, which the loop below confirms.
    CliCertificate moved = std::move(loaded);
    for (const auto& certificate : held) {
      EXPECT_FALSE(certificate->IsDisposed());
    }
    moved.Dispose();
    for (const auto& certificate : held) {
      EXPECT_TRUE(certificate->IsDisposed());
    }
    // A second call must do no harm, nor may the destruction of both objects at the end of this
    // block.
    moved.Dispose();
  }
  for (const auto& certificate : held) {
    EXPECT_TRUE(certificate->IsDisposed());
  }
}

// ---- Store ----

class FakeStore final : public Core::Certificates::ICertificateSource {
 public:
  // Hands out new owners on each call, as the interface asks for, with no private key attached.
  [[nodiscard]] std::vector<std::unique_ptr<Certificate>> GetCertificates() const override {
    std::vector<std::unique_ptr<Certificate>> certificates;
    for (const X509* certificate : {TestPki().SignerA.get(), TestPki().SignerB.get()}) {
      // The pointer made below frees one reference when it goes. Taking one here first keeps the
      // shared certificate alive; without it, that free would destroy an object TestPki still
      // owns. The cast is needed because the reference count is changed.
      X509_up_ref(const_cast<X509*>(certificate));
      certificates.push_back(std::make_unique<Certificate>(X509Ptr(const_cast<X509*>(certificate))));
    }
    return certificates;
  }
};

// Rewrites a thumbprint as other tools show it: "AB12" with a colon becomes "ab:12".
std::string SeparatedLowerCase(const std::string& thumbprint, char separator) {
  std::string text;
  for (std::size_t index = 0; index < thumbprint.size(); index += 2) {
    if (index > 0) {
      text.push_back(separator);
    }
    // The conversion through unsigned char is needed because std::tolower is undefined for
    // negative values other than EOF.
    for (const char c : thumbprint.substr(index, 2)) {
      text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return text;
}

TEST(CliCertificateStoreTest, ThisPlatformsStoreHasNoCertificate) {
  try {
    // Without a source argument the platform's own store is searched. The message repeats the
    // thumbprint as it was typed, separators and case included.
    static_cast<void>(CliCertificate::FromStore("ab:CD 12", true));
    FAIL() << "no usage error";
  } catch (const CliUsageException& error) {
    EXPECT_EQ(error.Message(), "nenhum certificado com thumbprint ab:CD 12 na loja do utilizador");
  }
}

TEST(CliCertificateStoreTest, ThumbprintsMatchWithColonsSpacesAndEitherCase) {
  // X509_dup makes a separate copy for the Certificate to own, so the shared one is not freed with
  // it.
  const std::string thumbprint = Thumbprint(Certificate(X509Ptr(X509_dup(TestPki().SignerB.get()))));
  // Twenty bytes of SHA-1, two hexadecimal digits each.
  ASSERT_EQ(thumbprint.size(), 40u);
  for (const std::string& given : {thumbprint, SeparatedLowerCase(thumbprint, ':'), SeparatedLowerCase(thumbprint, ' ')}) {
    // Signer B comes second in the fake store, so merely taking the first certificate would fail
    // here. The store is a temporary, and the chosen certificate must outlive it.
    const CliCertificate chosen = CliCertificate::FromStore(given, false, FakeStore());
    EXPECT_EQ(CommonName(*chosen.Leaf()), "Signer B") << given;
    EXPECT_EQ(chosen.Chain().size(), 1u);
    EXPECT_EQ(chosen.Origin(), CertificateOrigin::Store);
  }
  // Only colons and spaces are ignored; another separator makes the thumbprint match nothing.
  const std::string hyphens = SeparatedLowerCase(thumbprint, '-');
  try {
    static_cast<void>(CliCertificate::FromStore(hyphens, false, FakeStore()));
    FAIL() << "hyphens matched";
  } catch (const CliUsageException& error) {
    EXPECT_EQ(error.Message(), "nenhum certificado com thumbprint " + hyphens + " na loja do utilizador");
  }
}

TEST(CliCertificateStoreTest, FullChainStopsWhereTheSystemTrustEnds) {
  // The test CA is trusted nowhere, so the chain cannot go beyond the certificate itself.
  const std::string thumbprint = Thumbprint(Certificate(X509Ptr(X509_dup(TestPki().SignerA.get()))));
  const CliCertificate chosen = CliCertificate::FromStore(thumbprint, true, FakeStore());
  // An issuer that cannot be found is no error: the chain just ends at the leaf.
  EXPECT_EQ(Names(chosen), (std::vector<std::string>{"Signer A"}));
}

TEST(ThumbprintTest, IsTheUpperCaseSha1OfTheDer) {
  const Certificate certificate(X509Ptr(X509_dup(TestPki().Root.get())));
  const std::vector<std::uint8_t> der = certificate.Der();
  std::array<unsigned char, 20> digest{};
  // The expected value is computed straight with OpenSSL, apart from the function under test. The
  // length is not asked for, as SHA-1 fills the 20 bytes exactly.
  ASSERT_EQ(EVP_Digest(der.data(), der.size(), digest.data(), nullptr, EVP_sha1(), nullptr), 1);
  std::string expected;
  for (const unsigned char byte : digest) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    // High half first, then the low one: byte 0x0A gives "0A", so leading zeros are kept.
    expected.push_back(Hex[byte >> 4]);
    expected.push_back(Hex[byte & 0x0F]);
  }
  EXPECT_EQ(Thumbprint(certificate), expected);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
