/*
 * Drives the command processor end to end with JSON requests and checks the exact bytes or the
 * parsed certificate entries of the reply. The fixture joins a processor to scripted prompts, an
 * in-memory certificate source and a clock moved by hand. A test queues dialog answers or adds
 * store certificates first, then sends a request through Handle, and last inspects both the reply
 * and the dialogs that were asked. File answers point into a temporary directory, so the loader
 * reads real files. The last test leaves the fixture aside and runs against the real system store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/json/json_reader.hpp"
#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/scripted_prompts.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using namespace Zentravo::Kovra::Tests::Fixtures;
using Host::KovraCommandProcessor;
using Host::KovraOptions;
using Prompts::PasswordRequest;
using Json::JsonElement;
using Json::JsonReader;
using Runtime::ManualTimeProvider;
using std::chrono::hours;

// Requests carry an origin the production policy accepts, so that a test reaches the behaviour it
// is about instead of stopping at the origin check.
const std::string kAllowed = Protocol::OriginPolicy::ProductionOrigins().front();

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string Error(std::string_view code, std::string_view message) {
  return Text(KovraCommandProcessor::ErrorPayload(code, message));
}

// Joins the text without escaping, so command and lang must not hold quotes or backslashes. An
// empty lang leaves the field out altogether: Request("list-certificates", "en") ends in
// ,"lang":"en"}} while without lang the arguments close right after the origin. Tests that omit it
// see the dialogs asked in "pt".
std::string Request(std::string_view command, std::string_view lang = "") {
  std::string body = R"({"command":")" + std::string(command) + R"(","arguments":{"origin":")" + kAllowed + "\"";
  if (!lang.empty()) {
    body += R"(,"lang":")" + std::string(lang) + "\"";
  }
  return body + "}}";
}

struct Entry {
  std::string CertificateId;
  std::string Certificate;
  std::string Source;
};

// Works on success replies, which carry a "certificates" array whose items have all three fields.
// Replies expected to be errors are compared as whole text with Error instead.
std::vector<Entry> Entries(const std::string& reply) {
  std::vector<Entry> entries;
  for (const JsonElement& item : JsonReader::Parse(reply).Find("certificates")->Items()) {
    entries.push_back({item.Find("certificateId")->GetString(), item.Find("certificate")->GetString(),
                       item.Find("source")->GetString()});
  }
  return entries;
}

std::string DerBase64(const X509* certificate) { return Runtime::Base64::Encode(ToDer(certificate)); }

// The certificates of a store, handed out afresh on every call.
class FixedCertificateSource final : public Certificates::ICertificateSource {
 public:
  // With withPrivateKey false the certificate is still made with the key, but the entry is built
  // without a private key, which lets a test offer a store certificate that cannot sign.
  void Add(const CertificateSpec& spec, const EvpPkeyPtr& key, bool withPrivateKey = true) {
    certificates_.push_back(MakeCertificate(spec, key, withPrivateKey));
  }

  // The caller owns what it gets, so the stored entries must survive the call: X509_dup makes an
  // independent copy of the certificate, while the private key is shared with the stored entry.
  // This lets one test list the same store twice.
  [[nodiscard]] std::vector<std::unique_ptr<Certificate>> GetCertificates() const override {
    std::vector<std::unique_ptr<Certificate>> copies;
    for (const auto& certificate : certificates_) {
      copies.push_back(std::make_unique<Certificate>(X509Ptr(X509_dup(certificate->Native())),
                                                     certificate->SharePrivateKey()));
    }
    return copies;
  }

 private:
  std::vector<std::unique_ptr<Certificate>> certificates_;
};

class CertificateCommandsTest : public testing::Test {
 protected:
  // Returns once the whole reply is there, so a dialog left without an answer blocks the calling
  // thread. The request is passed as a pointer and a length into body, which therefore has to stay
  // alive during the call.
  std::string Handle(std::string_view body, std::stop_token token = {}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return Text(processor_->HandleAsync({bytes, body.size()}, std::move(token)));
  }

  // Writes the file and scripts the file dialog to choose it.
  std::string Choose(const std::vector<std::uint8_t>& content, const std::string& name = "signer.p12") {
    // The stream is a temporary that is destroyed at the end of its statement, so the content is
    // flushed and the file closed before its path is queued. Each call queues one more answer; two
    // calls serve two requests in turn.
    const std::filesystem::path path = directory_.Path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    prompts_->QueueFile(path.string());
    return path.string();
  }

  // A password of nullopt and an empty string are different cases: the first gives a file that
  // opens without asking, the second one that still needs the dialog. The certificate is kept in
  // x509_ so that a test can compare it with the reply; a further call replaces it.
  std::vector<std::uint8_t> Pkcs12(std::optional<std::string> password, const CertificateSpec& spec = {}) {
    Pkcs12Options options;
    options.Password = std::move(password);
    x509_ = MakeX509(spec, key_.get());
    return Pkcs12Builder(options).Add(x509_.get(), key_.get()).Build();
  }

  TempDir directory_;
  EvpPkeyPtr key_ = SharedRsaKey();
  X509Ptr x509_;
  std::shared_ptr<ScriptedPrompts> prompts_ = std::make_shared<ScriptedPrompts>();
  // Certificates are judged at the time of this clock.
  std::shared_ptr<ManualTimeProvider> time_ = std::make_shared<ManualTimeProvider>(
      Runtime::UtcTime(std::chrono::duration_cast<Runtime::TimeSpan>(std::chrono::system_clock::now().time_since_epoch())));
  std::shared_ptr<FixedCertificateSource> source_ = std::make_shared<FixedCertificateSource>();
  // Members are initialised in the order of declaration, so the processor has to come after the
  // source, prompts and clock it is given. Dialogs get a limit of two minutes, measured on the
  // manual clock: no test waits in real time.
  std::shared_ptr<KovraCommandProcessor> processor_ = std::make_shared<KovraCommandProcessor>(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      source_, prompts_, KovraOptions(std::chrono::minutes(2), time_));
};

TEST_F(CertificateCommandsTest, AFileThatNeedsNoPasswordOpensWithoutAPasswordDialog) {
  Choose(Pkcs12(std::nullopt));

  const std::vector<Entry> entries = Entries(Handle(Request("open-certificate-file", "en")));

  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].CertificateId.size(), 22U);
  EXPECT_EQ(entries[0].Certificate, DerBase64(x509_.get()));
  EXPECT_EQ(entries[0].Source, "file");
  // The language of the request reaches the file dialog as it was sent.
  EXPECT_EQ(prompts_->FileRequests(), std::vector<std::optional<std::string>>{"en"});
  EXPECT_TRUE(prompts_->PasswordRequests().empty());
}

TEST_F(CertificateCommandsTest, AFileOfTheEmptyPasswordAsksAndTheEmptyEntryOpensIt) {
  Choose(Pkcs12(std::string()));
  prompts_->QueuePassword(std::string());

  EXPECT_EQ(Entries(Handle(Request("open-certificate-file"))).size(), 1U);
  // The file name without its directory is shown, at attempt 1 of 3, with false because no earlier
  // password has failed. The request named no language, and "pt" is used.
  EXPECT_EQ(prompts_->PasswordRequests(), std::vector{PasswordRequest("signer.p12", 1, 3, false, "pt")});
}

TEST_F(CertificateCommandsTest, TheRightPasswordAtTheSecondAttemptOpensTheFile) {
  Choose(Pkcs12("secret"));
  // Differs from the right password in case alone, so this also shows that the comparison respects
  // case. The second request then counts attempt 2 and carries true for the failure before it.
  prompts_->QueuePassword("Secret");
  prompts_->QueuePassword("secret");

  EXPECT_EQ(Entries(Handle(Request("open-certificate-file", "en"))).size(), 1U);
  EXPECT_EQ(prompts_->PasswordRequests(), (std::vector{PasswordRequest("signer.p12", 1, 3, false, "en"),
                                                       PasswordRequest("signer.p12", 2, 3, true, "en")}));
}

TEST_F(CertificateCommandsTest, ThreeWrongPasswordsEndAfterExactlyThreeDialogs) {
  Choose(Pkcs12("secret"));
  // One answer more than the limit is queued, so a fourth dialog would find an answer and show up
  // in the count below rather than run into an empty script.
  for (int i = 0; i < 4; ++i) {
    prompts_->QueuePassword("wrong");
  }

  EXPECT_EQ(Handle(Request("open-certificate-file")),
            Error(Protocol::ErrorCodes::WrongPassword, "Wrong certificate password."));
  const std::vector<PasswordRequest> asked = prompts_->PasswordRequests();
  ASSERT_EQ(asked.size(), 3U);
  EXPECT_EQ(asked[2], PasswordRequest("signer.p12", 3, 3, true, "pt"));
}

TEST_F(CertificateCommandsTest, CancellingADialogAnswersWhichOneWasCancelled) {
  const std::string cancelledPassword =
      Error(Protocol::ErrorCodes::UserCancelled, "The user cancelled the password dialog.");
  Choose(Pkcs12("secret"));
  prompts_->QueuePassword("wrong");
  // Cancelling at the second attempt ends the command at once: two dialogs are counted although
  // three attempts are allowed, and the reply tells of the cancellation, not of the wrong password
  // before it.
  prompts_->QueuePassword(std::nullopt);
  EXPECT_EQ(Handle(Request("open-certificate-file")), cancelledPassword);
  EXPECT_EQ(prompts_->PasswordRequests().size(), 2U);

  const std::string cancelledFile = Error(Protocol::ErrorCodes::UserCancelled, "The user cancelled the file dialog.");
  // No path and an empty path both count as cancelling the file dialog.
  prompts_->QueueFile(std::nullopt);
  prompts_->QueueFile(std::string());
  EXPECT_EQ(Handle(Request("open-certificate-file")), cancelledFile);
  EXPECT_EQ(Handle(Request("open-certificate-file")), cancelledFile);
}

TEST_F(CertificateCommandsTest, APasswordDialogWithoutAnswerTimesOut) {
  Choose(Pkcs12("secret"));
  prompts_->QueueNeverAnswer(Dialog::AskPassword);

  // Handle blocks until the time limit passes, so it runs on its own thread while this one moves
  // the clock.
  auto reply = std::async(std::launch::async, [this] { return Handle(Request("open-certificate-file")); });
  // The file dialog is the first and the password dialog the second. Waiting for both and then for
  // the timer matters: if the clock moved before the timer existed, the timer would count from the
  // later time and reply.get() would never return.
  prompts_->WaitForDialogs(2);
  time_->WaitForPendingTimers(1);
  time_->Advance(std::chrono::minutes(2));

  EXPECT_EQ(reply.get(),
            Error(Protocol::ErrorCodes::UserTimeout, "No answer in the native window within the time limit."));
  // Dialogs are numbered from 0, so 1 is the password dialog. Its token must be stopped, or the
  // window would stay open after the reply.
  EXPECT_TRUE(prompts_->DialogTokenStopped(1));
}

TEST_F(CertificateCommandsTest, ADialogThatCannotBeShownIsReportedAsSuch) {
  Choose(Pkcs12("secret"));
  prompts_->QueueThrow(Dialog::AskPassword, Prompts::PromptUnavailableException("No graphical session."));
  EXPECT_EQ(Handle(Request("open-certificate-file")),
            Error(Protocol::ErrorCodes::NativeUnavailable, "No graphical session."));
}

TEST_F(CertificateCommandsTest, TheFileSizeIsCheckedBeforeAnythingIsRead) {
  // One byte above the limit of 1'048'576. No password request may follow, which shows the refusal
  // comes before the password step. The temporary certificate lives until the end of the full
  // statement, so the raw pointer given to Add is still valid when the file is built.
  Choose(Pkcs12Builder(Pkcs12Options{}).Add(MakeX509({}, key_.get()).get(), key_.get()).BuildOfSize(1'048'577));
  EXPECT_EQ(Handle(Request("open-certificate-file")),
            Error(Protocol::ErrorCodes::InvalidArgument, "The certificate file is too large."));
  EXPECT_TRUE(prompts_->PasswordRequests().empty());

  Pkcs12Options noPassword;
  noPassword.Password = std::nullopt;
  // Exactly the limit is still accepted, so the check must refuse sizes greater than it, not equal
  // to it.
  Choose(Pkcs12Builder(noPassword).Add(MakeX509({}, key_.get()).get(), key_.get()).BuildOfSize(1'048'576), "big.p12");
  EXPECT_EQ(Entries(Handle(Request("open-certificate-file"))).size(), 1U);
}

TEST_F(CertificateCommandsTest, WhatIsNotAReadableFileIsRefused) {
  const std::string missing = Error(Protocol::ErrorCodes::InvalidArgument, "The chosen file does not exist.");
  const std::string unreadable = Error(Protocol::ErrorCodes::InvalidArgument, "The chosen file cannot be read.");

  // A directory, a name that does not exist and a path that runs through such a name all give the
  // same answer as a missing file.
  prompts_->QueueFile(directory_.Path().string());
  EXPECT_EQ(Handle(Request("open-certificate-file")), missing);
  prompts_->QueueFile((directory_.Path() / "nothing.p12").string());
  EXPECT_EQ(Handle(Request("open-certificate-file")), missing);
  prompts_->QueueFile((directory_.Path() / "nothing.p12" / "below").string());
  EXPECT_EQ(Handle(Request("open-certificate-file")), missing);

  // A pipe would never end: it is refused, not read.
  const std::filesystem::path fifo = directory_.Path() / "fifo.p12";
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so the
  // kind of file has to be found out without a blocking open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  prompts_->QueueFile(fifo.string());
  EXPECT_EQ(Handle(Request("open-certificate-file")), unreadable);

  // Opens, then fails to read (nothing is mapped at address 0).
  prompts_->QueueFile("/proc/self/mem");
  EXPECT_EQ(Handle(Request("open-certificate-file")), unreadable);
  EXPECT_TRUE(prompts_->PasswordRequests().empty());
}

TEST_F(CertificateCommandsTest, AFileThatMayNotBeReadIsRefused) {
  const std::string unreadable = Error(Protocol::ErrorCodes::InvalidArgument, "The chosen file cannot be read.");
  const std::string locked = Choose(Pkcs12("secret"), "locked.p12");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Removing the permission bits does not stop a privileged user such as root. The access check
  // detects that after the change and skips the test, as the file would then be readable and the
  // expected refusal would not come.
  if (::access(locked.c_str(), R_OK) == 0) {
    GTEST_SKIP() << "running with the power to read any file";
  }
  EXPECT_EQ(Handle(Request("open-certificate-file")), unreadable);
}

TEST_F(CertificateCommandsTest, LoaderFailuresArePassedOn) {
  Choose(std::vector<std::uint8_t>{'n', 'o', 't'});
  EXPECT_EQ(Handle(Request("open-certificate-file")),
            Error(Protocol::ErrorCodes::InvalidArgument, "The file is not a PKCS#12 certificate file."));
}

TEST_F(CertificateCommandsTest, AFileWhoseOnlyCertificateExpiredAnswersAnEmptyList) {
  CertificateSpec expired;
  // The validity ran from 48 hours to 1 hour ago, and the fixture's clock starts at the current
  // time, so the certificate is past its end. It is left out of the list without turning the reply
  // into an error.
  expired.NotBefore = std::chrono::system_clock::now() - hours(48);
  expired.NotAfter = std::chrono::system_clock::now() - hours(1);
  Choose(Pkcs12(std::nullopt, expired));
  EXPECT_EQ(Handle(Request("open-certificate-file")), R"({"certificates":[]})");
}

TEST_F(CertificateCommandsTest, CertificatesAreListedInTheOrderTheFileYieldsThem) {
  Pkcs12Options noPassword;
  noPassword.Password = std::nullopt;
  CertificateSpec first;
  first.Subject = {{"CN", "First"}};
  CertificateSpec second;
  second.Subject = {{"CN", "Second"}};
  const X509Ptr a = MakeX509(first, key_.get());
  const X509Ptr b = MakeX509(second, key_.get());
  Choose(Pkcs12Builder(noPassword).Add(a.get(), key_.get()).Add(b.get(), key_.get()).Build());

  const std::vector<Entry> entries = Entries(Handle(Request("open-certificate-file")));
  ASSERT_EQ(entries.size(), 2U);
  // The loader yields the last certificate bag first.
  EXPECT_EQ(entries[0].Certificate, DerBase64(b.get()));
  EXPECT_EQ(entries[1].Certificate, DerBase64(a.get()));
}

TEST_F(CertificateCommandsTest, OpeningTheSameFileTwiceGivesTheSameIdentifier) {
  const std::vector<std::uint8_t> file = Pkcs12(std::nullopt);
  // The same bytes are stored under two names, so equal identifiers show that the identifier does
  // not depend on the file name. The second opening in one session is answered like the first, not
  // refused as a duplicate.
  Choose(file);
  Choose(file, "copy.p12");

  const std::vector<Entry> first = Entries(Handle(Request("open-certificate-file")));
  const std::vector<Entry> second = Entries(Handle(Request("open-certificate-file")));
  ASSERT_EQ(first.size(), 1U);
  ASSERT_EQ(second.size(), 1U);
  EXPECT_EQ(first[0].CertificateId, second[0].CertificateId);
  EXPECT_EQ(first[0].Certificate, second[0].Certificate);
}

TEST_F(CertificateCommandsTest, ListingOffersOnlyAcceptableStoreCertificates) {
  CertificateSpec good;
  good.Subject = {{"CN", "Good"}};
  CertificateSpec expired;
  expired.NotBefore = std::chrono::system_clock::now() - hours(48);
  expired.NotAfter = std::chrono::system_clock::now() - hours(1);
  CertificateSpec withoutNonRepudiation;
  withoutNonRepudiation.KeyUsage = "critical,digitalSignature";
  source_->Add(expired, key_);
  source_->Add(good, key_);
  // The same specification as the accepted entry, differing in the missing private key, so the key
  // alone decides that this one is left out.
  source_->Add(good, key_, /*withPrivateKey=*/false);
  source_->Add(withoutNonRepudiation, key_);

  const std::vector<Entry> listed = Entries(Handle(Request("list-certificates", "en")));
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].Source, "store");
  // Listing again in the same session must give the identifier already handed out, as a caller may
  // still hold it.
  EXPECT_EQ(Entries(Handle(Request("list-certificates")))[0].CertificateId, listed[0].CertificateId);
  EXPECT_EQ(prompts_->DialogCount(), 0U);
}

TEST_F(CertificateCommandsTest, AFullSessionRefusesTheNextCertificate) {
  // The inclusive bound adds one certificate more than a session holds. The command then fails as
  // a whole instead of answering a shortened list.
  for (std::size_t i = 0; i <= Certificates::CertificateSession::MaxCertificates; ++i) {
    source_->Add(CertificateSpec{}, key_);
  }
  EXPECT_EQ(Handle(Request("list-certificates")),
            Error(Protocol::ErrorCodes::InvalidArgument, "Too many certificates in this session."));
}

// Uses the real store source and default options. The empty list is a success reply, and the two
// refusals after it show that an empty store does not bypass the checks of language and origin.
TEST(CertificateCommandsOnThisPlatform, ListingTheSystemStoreAnswersAnEmptyListAfterTheChecks) {
  KovraCommandProcessor processor(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      std::make_shared<const Certificates::X509StoreCertificateSource>(), std::make_shared<ScriptedPrompts>());
  const auto handle = [&processor](const std::string& body) {
    return Text(processor.HandleAsync({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, {}));
  };
  EXPECT_EQ(handle(Request("list-certificates")), R"({"certificates":[]})");
  // The code must be in lower case: "EN" is refused where "en" is accepted.
  EXPECT_EQ(handle(Request("list-certificates", "EN")),
            Error(Protocol::ErrorCodes::InvalidArgument, "lang must be an ISO 639-1 code."));
  EXPECT_EQ(handle(R"({"command":"list-certificates","arguments":{"origin":"https://evil.example"}})"),
            Error(Protocol::ErrorCodes::OriginRefused, "The requesting origin is not allowed."));
}

}  // namespace
