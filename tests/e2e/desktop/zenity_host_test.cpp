#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_reader.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/unique_fd.hpp"
#include "core/runtime/unique_handle.hpp"
#include "tests/e2e/desktop/desktop_process.hpp"
#include "tests/e2e/desktop/host_connection.hpp"
#include "tests/e2e/desktop/xdotool.hpp"
#include "tests/e2e/desktop/xvfb_display.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra::Tests::Desktop {
namespace {

using Core::Json::JsonElement;
using Core::Json::JsonReader;
using Fixtures::Pkcs12Builder;
using Fixtures::Pkcs12Options;
using Fixtures::TempDir;

const std::string Origin = "https://assinar.zentravo.pt";
const std::string StatusMessage = R"({"version":"1.0.0","protocol":"zentravo-kovra/1"})";
// The window titles of the Portuguese dialogs.
const std::string FileDialogTitle = "Escolher o ficheiro do certificado";
// Titles are matched whole, and the requests ask for "lang":"pt"; changing the language there
// means changing these texts too.
const std::string PasswordDialogTitle = "Password do certificado";
const std::string ConfirmationTitle = "Assinar com o seu certificado";
// One value both protects the file built in SetUp and is typed into the dialog, so the two cannot
// drift apart.
const std::string Password = "kovra2468";

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

// A missing field reads as an empty string, so a comparison with the expected text fails with a
// readable message instead of dereferencing an empty optional.
std::string Field(const JsonElement& element, std::string_view name) {
  const std::optional<JsonElement> value = element.Find(name);
  return value ? value->GetString() : std::string();
}

std::string Sha256Base64(std::string_view text) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return Core::Runtime::Base64::Encode(digest);
}

bool Verifies(const X509* certificate, std::string_view hashBase64, std::string_view signatureBase64) {
  const auto hash = Core::Runtime::Base64::Decode(hashBase64);
  const auto signature = Core::Runtime::Base64::Decode(signatureBase64);
  if (!hash || !signature) {
    return false;
  }
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
  const Core::Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(publicKey, nullptr));
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), signature->data(), signature->size(), hash->data(), hash->size()) == 1;
}

// The end of a dialog's process, which need not be our child.
class DialogExit {
 public:
  // The process must still exist at this point, so the object is made before anything that could
  // close the dialog. From then on the descriptor stands for that very process, even if its number
  // is reused.
  explicit DialogExit(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    if (!fd_) {
      throw std::runtime_error("pidfd_open failed");
    }
  }
  // A pidfd becomes readable when its process ends, which is why waiting for input works as
  // waiting for the exit.
  [[nodiscard]] bool WaitFor(std::chrono::milliseconds wait) const { return WaitReadable(fd_.Get(), Clock::now() + wait); }

 private:
  Core::Runtime::UniqueFd fd_;
};

// The built program as the browser starts it, on a private X display with the real zenity,
// and a user who types into the dialogs with xdotool.
class ZenityHostTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so every test has its own home, certificate file and
  // error log.
  void SetUp() override {
    ASSERT_FALSE(TestProgram().empty()) << "KOVRA_TEST_BINARY is not set";
    std::filesystem::create_directories(Home());
    const Fixtures::EvpPkeyPtr key = Fixtures::SharedRsaKey();
    Fixtures::CertificateSpec spec;
    spec.Subject = {{"C", "PT"}, {"CN", "Ana Desktop"}};
    spec.KeyUsage = "critical,digitalSignature,nonRepudiation";
    certificate_ = Fixtures::MakeX509(spec, key.get());
    Pkcs12Options options;
    options.Password = Password;
    const std::vector<std::uint8_t> file = Pkcs12Builder(options).Add(certificate_.get(), key.get()).Build();
    std::ofstream(CertificatePath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  [[nodiscard]] std::filesystem::path Home() const { return temp_.Path() / "home"; }
  [[nodiscard]] std::filesystem::path CertificatePath() const { return temp_.Path() / "assinatura.p12"; }
  [[nodiscard]] std::filesystem::path HostErrors() const { return temp_.Path() / "host-stderr.txt"; }

  // A fixed, minimal desktop: the dialogs look and behave the same whatever the machine's
  // locale, theme or user settings.
  [[nodiscard]] std::vector<std::string> Environment(const std::string& display) const {
    std::vector<std::string> environment = {"DISPLAY=" + display,
                                            "PATH=/usr/bin:/bin",
                                            "HOME=" + Home().string(),
                                            "XDG_CONFIG_HOME=" + (Home() / ".config").string(),
                                            "XDG_DATA_HOME=" + (Home() / ".local/share").string(),
                                            "XDG_CACHE_HOME=" + (Home() / ".cache").string(),
                                            "LANG=C.UTF-8",
                                            "LC_ALL=C.UTF-8",
                                            "GTK_THEME=Adwaita",
                                            "GSETTINGS_BACKEND=memory",
                                            "NO_AT_BRIDGE=1"};
    // The host gets exactly this environment, so sanitizer settings of the test run reach it only
    // if copied; variables that are not set are left out.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    return environment;
  }

  [[nodiscard]] std::unique_ptr<HostConnection> StartHost(const std::string& display) const {
    auto host = std::make_unique<HostConnection>(TestProgram(), std::vector<std::string>{"chrome-extension://" + std::string(32, 'a') + "/"},
                                                 Environment(display), HostErrors());
    // The host speaks first. Its greeting has to be consumed here, or the next Receive would take
    // it for the answer to a request. The comparison is on the raw text, so member order and
    // spacing count.
    EXPECT_EQ(host->Receive(), StatusMessage);
    return host;
  }

  [[nodiscard]] std::string HostStandardError() const {
    std::ifstream file(HostErrors());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  static std::string OpenRequest() {
    return R"({"command":"open-certificate-file","arguments":{"origin":")" + Origin + R"(","lang":"pt"}})";
  }

  // Picks the certificate file and types its password, as the user does.
  void ChooseFileAndTypePassword(const Xdotool& user) const {
    const std::string window = user.FocusWindow(FileDialogTitle);
    const DialogExit chooser(user.WindowPid(window));
    // ctrl+L opens the file chooser's location field, whatever folder it shows (pressed
    // again, it would close the field).
    user.Key("ctrl+l");
    // The chooser fills that field in its own time as it finishes opening its folder,
    // replacing what was typed before (a loaded machine saw "/tmp/k…" become "mp/k…"),
    // and drops a Return that comes while it is still completing the typed path; neither
    // shows anything to wait for. So the whole path is typed again over whatever the field
    // holds, and Return pressed, until the dialog is gone. The window keeps the keyboard
    // while it exists; the keys of an attempt that the dialog's end overtakes go to the
    // window under the pointer, so the pointer waits in a corner that no dialog covers.
    user.MovePointer(XvfbDisplay::Width - 1, XvfbDisplay::Height - 1);
    const Clock::time_point deadline = Clock::now() + Guard;
    do {
      user.Key("ctrl+a");
      user.Type(CertificatePath().string());
      user.Key("Return");
    } while (!chooser.WaitFor(std::chrono::seconds(2)) && Clock::now() < deadline);
    if (!chooser.WaitFor(std::chrono::milliseconds(0))) {
      throw std::runtime_error("the file chooser was still open after " + std::to_string(Guard.count()) +
                               " s of typing the path and Return");
    }
    user.FocusWindow(PasswordDialogTitle);
    user.Type(Password);
    user.Key("Return");
  }

  // Opens the certificate file through the real dialogs; yields its session identifier.
  std::string OpenCertificate(HostConnection& host, const Xdotool& user) const {
    // The reply is due only once both dialogs are answered, so they are driven between Send and
    // Receive; receiving first would just wait out the guard.
    host.Send(OpenRequest());
    ChooseFileAndTypePassword(user);
    const JsonElement reply = JsonReader::Parse(host.Receive());
    const std::optional<JsonElement> certificates = reply.Find("certificates");
    // ASSERT macros need a function returning void, so the failure is recorded and an empty
    // identifier returned, which callers assert against.
    if (!certificates || certificates->Size() != 1) {
      ADD_FAILURE() << "unexpected reply " << reply.RawText();
      return {};
    }
    const JsonElement entry = certificates->ItemAt(0);
    EXPECT_EQ(Field(entry, "certificate"), Core::Runtime::Base64::Encode(Fixtures::ToDer(certificate_.get())));
    EXPECT_EQ(Field(entry, "source"), "file");
    const std::string id = Field(entry, "certificateId");
    EXPECT_EQ(id.size(), 22U);
    return id;
  }

  // Waits for the confirmation dialog and focuses it; when it never shows, the host's
  // answer tells why.
  static void FocusConfirmation(HostConnection& host, const Xdotool& user) {
    try {
      user.FocusWindow(ConfirmationTitle);
    } catch (const std::runtime_error& error) {
      // Stays in the message when the host gives no answer either; that second wait can take
      // another full guard.
      std::string reply = "nothing";
      try {
        reply = host.Receive();
      } catch (const std::runtime_error&) {
      }
      // The original error is kept and the host's reply added, since a refused request would
      // otherwise look like a mere missing window.
      throw std::runtime_error(std::string(error.what()) + "; the host answered " + reply);
    }
  }

  // The values are spliced in unescaped, so they must hold no quotes or backslashes; base64 has
  // neither.
  static std::string SignRequest(const std::string& certificateId, const std::string& hash) {
    return R"({"command":"sign","arguments":{"origin":")" + Origin + R"(","lang":"pt","certificateId":")" +
           certificateId + R"(","hashFunction":"SHA-256","hashes":[{"id":"h1","hash":")" + hash +
           R"("}],"documents":["contrato.pdf"]}})";
  }

  TempDir temp_;
  Fixtures::X509Ptr certificate_;
};

// Declaration order matters in these tests: locals go in reverse, so the host is killed before the
// display its dialogs use is stopped.
TEST_F(ZenityHostTest, OpensAFileAndSignsThroughTheRealDialogs) {
  const XvfbDisplay display;
  const Xdotool user(display.Name());
  const std::unique_ptr<HostConnection> host = StartHost(display.Name());

  const std::string certificateId = OpenCertificate(*host, user);
  ASSERT_FALSE(certificateId.empty());

  const std::string hash = Sha256Base64("the document being signed");
  host->Send(SignRequest(certificateId, hash));
  FocusConfirmation(*host, user);
  // The dialog opens on "Cancelar"; the user moves to "Assinar" and presses it.
  user.Key("Tab");
  user.Key("Return");

  const JsonElement reply = JsonReader::Parse(host->Receive());
  // Checked before the signatures are dereferenced below; on failure the reply and the host's
  // error output show the cause.
  ASSERT_TRUE(reply.Find("signatures")) << reply.RawText() << "\n" << HostStandardError();
  EXPECT_EQ(reply.Find("signatureAlgorithm")->RawText(),
            R"({"cryptoAlgorithm":"RSA","hashFunction":"SHA-256","paddingScheme":"PKCS1.5"})");
  const JsonElement signatures = *reply.Find("signatures");
  ASSERT_EQ(signatures.Size(), 1U);
  EXPECT_EQ(Field(signatures.ItemAt(0), "id"), "h1");
  // Verified against the hash computed here and the certificate's own public key, so a signature
  // over other data or by another key fails.
  EXPECT_TRUE(Verifies(certificate_.get(), hash, Field(signatures.ItemAt(0), "signature")));

  // End of input is the host's cue to finish, and it must do so with exit code 0; a host still
  // running after the guard compares unequal.
  host->CloseInput();
  EXPECT_EQ(host->WaitForExit(), 0);
}

TEST_F(ZenityHostTest, ReturnOnTheConfirmationCancelsRatherThanSigns) {
  const XvfbDisplay display;
  const Xdotool user(display.Name());
  const std::unique_ptr<HostConnection> host = StartHost(display.Name());
  const std::string certificateId = OpenCertificate(*host, user);
  ASSERT_FALSE(certificateId.empty());

  host->Send(SignRequest(certificateId, Sha256Base64("a document")));
  FocusConfirmation(*host, user);
  // No Tab comes first, so Return lands on the button that has the focus when the dialog opens.
  user.Key("Return");

  // The whole reply is compared, so a signature or extra member beside the error would fail the
  // test.
  EXPECT_EQ(host->Receive(),
            R"({"error":{"code":"ERR_USER_CANCELLED","message":"The user cancelled the signature."}})");
}

TEST_F(ZenityHostTest, ClosingTheConnectionClosesTheOpenDialog) {
  const XvfbDisplay display;
  const Xdotool user(display.Name());
  const std::unique_ptr<HostConnection> host = StartHost(display.Name());
  host->Send(OpenRequest());
  // The dialog's process is pinned before the connection closes; afterwards it might already be
  // gone and could not be opened.
  const DialogExit dialog(user.WindowPid(user.WaitForWindow(FileDialogTitle)));

  host->CloseInput();

  // True only when the output ends without a single further byte, so a late reply to the open
  // request would fail here.
  EXPECT_TRUE(host->OutputEnds()) << "no answer is due for the abandoned request";
  EXPECT_EQ(host->WaitForExit(), 0);
  // Checked apart from the host's exit, because the dialog is a separate process that could
  // outlive it.
  EXPECT_TRUE(dialog.WaitFor(Guard)) << "the file dialog is still open";
}

TEST_F(ZenityHostTest, ADisplayThatCannotBeOpenedIsReportedAsNoNativeDialog) {
  // No server listens on this display: zenity starts, fails and says why.
  const std::string display = ":65535";
  // The test's premise: a server listening on this display would have its socket at this path, and
  // the dialog might then open.
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X65535"));
  // The greeting is expected here as well, so the host must start without a usable display and
  // fail only when a dialog is needed.
  const std::unique_ptr<HostConnection> host = StartHost(display);
  host->Send(OpenRequest());

  const JsonElement reply = JsonReader::Parse(host->Receive());
  const std::optional<JsonElement> error = reply.Find("error");
  ASSERT_TRUE(error) << reply.RawText();
  EXPECT_EQ(Field(*error, "code"), "ERR_NATIVE_UNAVAILABLE");
  const std::string message = Field(*error, "message");
  EXPECT_TRUE(message.starts_with("zenity could not open the display: ")) << message;
  // The display's name must appear in the message, so the report says which display was tried and
  // not just that one failed.
  EXPECT_NE(message.find(display), std::string::npos) << message;
}

}  // namespace
}  // namespace Zentravo::Kovra::Tests::Desktop
