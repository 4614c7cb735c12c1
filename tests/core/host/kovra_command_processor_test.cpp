/*
 * Sends JSON request bodies through a KovraCommandProcessor and compares the replies with expected
 * text, mostly byte for byte, then tests its language check, its constructor, its log and
 * KovraOptions directly. The fixture joins one processor to a source holding one certificate,
 * scripted dialogs, a manual clock and a log collector, so a test can check the reply, the dialogs
 * opened and the lines logged for one request. Dialog answers must be queued before the request
 * that opens the dialog. A sign request needs a certificate id taken from an earlier listing by
 * the same processor.
 */
#include "core/host/kovra_command_processor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/json/json_reader.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/protocol/kovra_json_context.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/param_text.hpp"
#include "tests/fixtures/scripted_prompts.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using namespace Zentravo::Kovra::Tests::Fixtures;
using Host::KovraCommandProcessor;
using Host::KovraOptions;
using Json::JsonReader;
using Protocol::KovraException;
using Runtime::ManualTimeProvider;

// Pasted into JSON text without escaping, so it must contain no quote or backslash.
const std::string kAllowed = Protocol::OriginPolicy::ProductionOrigins().front();

// Copies byte for byte with no check of the encoding, so a comparison sees exactly what the
// processor returned.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Expected errors come from the processor's own ErrorPayload, so comparisons with them pin the
// code and message but not the JSON layout. The layout is pinned by the literal texts, such as the
// one in Malformed().
std::string Error(std::string_view code, std::string_view message) {
  return Text(KovraCommandProcessor::ErrorPayload(code, message));
}

// The arguments go in raw, not as a quoted string, so a case can pass any JSON value:
// Request("status", "null") gives {"command":"status","arguments":null}.
std::string Request(std::string_view command, std::string_view arguments) {
  return R"({"command":")" + std::string(command) + R"(","arguments":)" + std::string(arguments) + "}";
}

// Extra members follow the origin directly, so the text passed in must start with its own comma,
// as in ,"lang":"en". The closing brace is added here.
std::string Arguments(std::string_view more = "") {
  return R"({"origin":")" + kAllowed + "\"" + std::string(more) + "}";
}

// Builds a complete set of sign arguments with one 32-byte hash, the length of a SHA-256 digest.
// Extra members land after "documents", so passing a second hashFunction there produces a
// duplicate member rather than replacing the first.
std::string SignArguments(std::string_view certificateId, std::string_view more = "") {
  const std::array<std::uint8_t, 32> hash{};
  return Arguments(R"(,"certificateId":")" + std::string(certificateId) +
                   R"(","hashFunction":"SHA-256","hashes":[{"id":"h1","hash":")" + Runtime::Base64::Encode(hash) +
                   R"("}],"documents":["Contract.pdf"])" + std::string(more));
}

// The certificates of a store, handed out afresh on every call.
class FixedCertificateSource final : public Certificates::ICertificateSource {
 public:
  void Add(const CertificateSpec& spec, const EvpPkeyPtr& key) { certificates_.push_back(MakeCertificate(spec, key)); }

  [[nodiscard]] std::vector<std::unique_ptr<Certificate>> GetCertificates() const override {
    std::vector<std::unique_ptr<Certificate>> copies;
    for (const auto& certificate : certificates_) {
      // Each X509Ptr gives up one reference when it goes, so one must be taken for every copy.
      // Without it, destroying the returned list would free certificates that certificates_ still
      // holds. The const_cast is needed because OpenSSL takes a non-const pointer here.
      X509_up_ref(const_cast<X509*>(certificate->Native()));
      copies.push_back(std::make_unique<Certificate>(X509Ptr(const_cast<X509*>(certificate->Native())),
                                                     certificate->SharePrivateKey()));
    }
    return copies;
  }

 private:
  std::vector<std::unique_ptr<Certificate>> certificates_;
};

class LogLines {
 public:
  // The sink captures this object by address, so a LogLines must outlive every processor that was
  // given its sink. The view is copied into a string because it need not outlive the call.
  std::shared_ptr<const KovraOptions::LogSink> Sink() {
    return std::make_shared<const KovraOptions::LogSink>([this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // Returns a copy made under the lock, so a test can go through the lines while another thread
  // may still be logging.
  [[nodiscard]] std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ProcessorTest : public testing::Test {
 protected:
  // processor_ already exists when this body runs. It shares the source object, so the certificate
  // is in place before the first request.
  ProcessorTest() { source_->Add(CertificateSpec{}, SharedRsaKey()); }

  // The reply is the return value of a blocking call, whatever the name HandleAsync suggests, and
  // exceptions pass through to the test. The default token can never be stopped, so a test that
  // wants a cancellation must pass its own.
  std::string Handle(std::string_view body, std::stop_token token = {}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return Text(processor_->HandleAsync({bytes, body.size()}, std::move(token)));
  }

  // The identifier "list-certificates" gives the store's one certificate.
  std::string ListedId() {
    // The id is good only for processor_ and only until it is disposed; a listing made by another
    // processor would not do.
    const Json::JsonElement list = JsonReader::Parse(Handle(Request("list-certificates", Arguments())));
    return list.Find("certificates")->ItemAt(0).Find("certificateId")->GetString();
  }

  // The members down to log_ must stay declared before processor_: its initializer uses them, and
  // the reverse order of destruction keeps log_ alive for the sink that points to it.
  std::shared_ptr<ScriptedPrompts> prompts_ = std::make_shared<ScriptedPrompts>();
  // Starts at the present time, and no test of this fixture moves it.
  std::shared_ptr<ManualTimeProvider> time_ = std::make_shared<ManualTimeProvider>(
      Runtime::UtcTime(std::chrono::duration_cast<Runtime::TimeSpan>(std::chrono::system_clock::now().time_since_epoch())));
  std::shared_ptr<FixedCertificateSource> source_ = std::make_shared<FixedCertificateSource>();
  LogLines log_;
  std::shared_ptr<KovraCommandProcessor> processor_ = std::make_shared<KovraCommandProcessor>(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      source_, prompts_, KovraOptions(std::chrono::minutes(2), time_, std::nullopt, log_.Sink()));
};

TEST_F(ProcessorTest, StatusFromAnAllowedOriginAnswersTheStatusPayload) {
  // The payload is first pinned to a literal, so the comparisons with it below do not merely check
  // the code against itself. An absent lang, a valid one and a null one must all give the same
  // reply.
  const std::string status = Text(KovraCommandProcessor::StatusPayload());
  EXPECT_EQ(status, R"({"version":")" + Protocol::KovraProtocol::Version() + R"(","protocol":"zentravo-kovra/1"})");
  EXPECT_EQ(Handle(Request("status", Arguments())), status);
  EXPECT_EQ(Handle(Request("status", Arguments(R"(,"lang":"en")"))), status);
  EXPECT_EQ(Handle(Request("status", Arguments(R"(,"lang":null)"))), status);
}

struct ReplyCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores only.
  std::string Name;
  std::string Body;
  std::string Reply;  // the whole reply, or its start when Prefix
  bool Prefix = false;
};

// The start of the body is enough to tell the cases apart in a listing.
void PrintTo(const ReplyCase& testCase, std::ostream* out) {
  // Counted in bytes: a body of 60 is shown whole, one of 61 loses its last byte and gets the
  // dots.
  constexpr std::size_t shown = 60;
  *out << ParamText(std::string_view(testCase.Body).substr(0, shown))
       << (testCase.Body.size() > shown ? "..." : "");
}

// Stops inside the message, before the detail that follows, and leaves the JSON unclosed. A case
// that uses it must therefore set Prefix, since an exact comparison could not succeed.
std::string Malformed() { return R"({"error":{"code":"ERR_INVALID_ARGUMENT","message":"Malformed request: )"; }

class ProcessorReplyTest : public ProcessorTest, public testing::WithParamInterface<ReplyCase> {};

// Each case runs on a processor of its own. Besides the reply, it requires that no dialog opened
// and nothing was logged: a refused request is an expected outcome, not a fault of the helper.
TEST_P(ProcessorReplyTest, Answers) {
  const std::string reply = Handle(GetParam().Body);
  if (GetParam().Prefix) {
    EXPECT_TRUE(reply.starts_with(GetParam().Reply)) << reply;
  } else {
    EXPECT_EQ(reply, GetParam().Reply);
  }
  EXPECT_EQ(prompts_->DialogCount(), 0U);
  EXPECT_TRUE(log_.Lines().empty());
}

const std::string kRefused = Error(Protocol::ErrorCodes::OriginRefused, "The requesting origin is not allowed.");
const std::string kNotAnObject = Error(Protocol::ErrorCodes::InvalidArgument, "arguments must be an object.");
const std::string kUnknownCommand = Error(Protocol::ErrorCodes::InvalidArgument, "Unknown command.");
const std::string kBadLang = Error(Protocol::ErrorCodes::InvalidArgument, "lang must be an ISO 639-1 code.");

// Cases with two faults fix the order of the checks. A duplicate member from a foreign origin is
// malformed, so the JSON is parsed first. An unknown command or an unknown argument from a foreign
// origin is refused, so the origin comes before both. An unknown certificate with a bad lang
// reports the certificate, so the lookup comes before the language. An origin that is absent, a
// number or under a wrongly cased name is refused, not called malformed.
INSTANTIATE_TEST_SUITE_P(
    Requests, ProcessorReplyTest,
    testing::Values(
        ReplyCase{"ForeignOrigin", Request("status", R"({"origin":"https://evil.example"})"), kRefused},
        ReplyCase{"NoOrigin", Request("status", "{}"), kRefused},
        ReplyCase{"OriginAsNumber", Request("status", R"({"origin":1})"), kRefused},
        ReplyCase{"OriginWronglyCased", Request("status", R"({"Origin":")" + kAllowed + "\"}"), kRefused},
        ReplyCase{"UnknownCommand", Request("delete-everything", Arguments()), kUnknownCommand},
        ReplyCase{"CommandWronglyCased", Request("Status", Arguments()), kUnknownCommand},
        ReplyCase{"AbsentCommand", R"({"arguments":)" + Arguments() + "}", kUnknownCommand},
        ReplyCase{"UnknownCommandFromForeignOrigin", Request("delete-everything", R"({"origin":"https://evil.example"})"),
                  kRefused},
        ReplyCase{"ArgumentsMissing", R"({"command":"status"})", kNotAnObject},
        ReplyCase{"ArgumentsNull", Request("status", "null"), kNotAnObject},
        ReplyCase{"ArgumentsArray", Request("sign", "[]"), kNotAnObject},
        ReplyCase{"ArgumentsString", Request("list-certificates", R"("origin")"), kNotAnObject},
        ReplyCase{"NullBody", "null", Error(Protocol::ErrorCodes::InvalidArgument, "Empty request.")},
        ReplyCase{"EmptyBody", "", Malformed(), true},
        ReplyCase{"NotJson", "status please", Malformed(), true},
        ReplyCase{"ThirdEnvelopeMember", R"({"command":"status","arguments":)" + Arguments() + R"(,"id":1})",
                  Malformed(), true},
        ReplyCase{"UnknownStatusArgument", Request("status", Arguments(R"(,"extra":true)")), Malformed(), true},
        ReplyCase{"DuplicateMemberFromForeignOrigin",
                  Request("status", R"({"origin":"https://evil.example","a":1,"a":2})"), Malformed(), true},
        ReplyCase{"UnknownArgumentFromForeignOrigin", Request("status", R"({"origin":"https://evil.example","x":1})"),
                  kRefused},
        ReplyCase{"LangUppercase", Request("status", Arguments(R"(,"lang":"PT")")), kBadLang},
        ReplyCase{"LangOneLetter", Request("status", Arguments(R"(,"lang":"p")")), kBadLang},
        ReplyCase{"LangThreeLetters", Request("status", Arguments(R"(,"lang":"por")")), kBadLang},
        ReplyCase{"LangWithRegion", Request("status", Arguments(R"(,"lang":"pt-BR")")), kBadLang},
        ReplyCase{"LangEmpty", Request("list-certificates", Arguments(R"(,"lang":"")")), kBadLang},
        ReplyCase{"LangForTheFileDialog", Request("open-certificate-file", Arguments(R"(,"lang":"EN")")), kBadLang},
        ReplyCase{"SignWithDuplicateMember", Request("sign", SignArguments("x", R"(,"hashFunction":"sha-256")")),
                  Malformed(), true},
        ReplyCase{"SignInvalidValues",
                  Request("sign", Arguments(R"(,"certificateId":"x","hashFunction":"sha256")")),
                  Error(Protocol::ErrorCodes::InvalidArgument, "hashFunction must be SHA-256.")},
        ReplyCase{"SignUnknownCertificate", Request("sign", SignArguments("not-registered")),
                  Error(Protocol::ErrorCodes::UnknownCertificate,
                        "Unknown certificateId (it is only valid while the port is open).")},
        ReplyCase{"SignUnknownCertificateAndBadLang", Request("sign", SignArguments("not-registered", R"(,"lang":"xx-1")")),
                  Error(Protocol::ErrorCodes::UnknownCertificate,
                        "Unknown certificateId (it is only valid while the port is open).")}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return param.param.Name; });

TEST_F(ProcessorTest, AnOriginThatIsNotValidTextIsAnUnexpectedFailureBeforeAnyCommand) {
  // An ordinary literal, not a raw one, so that the escape becomes the single byte 0xFF, which
  // never occurs in UTF-8.
  const std::string reply = Handle(Request("sign", "{\"origin\":\"\xFF\"}"));
  EXPECT_TRUE(reply.starts_with(
      R"({"error":{"code":"ERR_INVALID_ARGUMENT","message":"Unexpected helper error (InvalidOperationException): )"))
      << reply;
  // The command is sign, yet the reply has the invalid-argument code and the log names an empty
  // command: the failure comes before the command is looked at. The size is asserted first because
  // the next line indexes the list.
  ASSERT_EQ(log_.Lines().size(), 1U);
  EXPECT_TRUE(log_.Lines()[0].starts_with("unexpected InvalidOperationException in '': ")) << log_.Lines()[0];
}

TEST_F(ProcessorTest, SignAnswersTheSignaturesAfterTheConfirmationNamesTheCheckedOrigin) {
  const std::string id = ListedId();
  // Queued before the request, because the call below blocks until the confirmation has been
  // answered.
  prompts_->QueueConfirm(true);

  const Json::JsonElement reply = JsonReader::Parse(Handle(Request("sign", SignArguments(id))));

  // Comparing the raw text also pins the order of the members and the absence of spaces.
  EXPECT_EQ(reply.Find("signatureAlgorithm")->RawText(),
            R"({"cryptoAlgorithm":"RSA","hashFunction":"SHA-256","paddingScheme":"PKCS1.5"})");
  ASSERT_EQ(reply.Find("signatures")->Size(), 1U);
  EXPECT_EQ(reply.Find("signatures")->ItemAt(0).Find("id")->GetString(), "h1");
  ASSERT_EQ(prompts_->ConfirmRequests().size(), 1U);
  EXPECT_EQ(prompts_->ConfirmRequests()[0].Origin(), kAllowed);
  // The request has no lang, so the dialog gets the default language.
  EXPECT_EQ(prompts_->ConfirmRequests()[0].Language(), "pt");
  EXPECT_EQ(prompts_->ConfirmRequests()[0].Documents(), std::vector<std::string>{"Contract.pdf"});
}

// Complements the table's case of an unknown certificate with a bad lang. Here the id is known, so
// the language check is reached, and it must refuse before the user sees anything.
TEST_F(ProcessorTest, AKnownCertificateWithABadLangIsRefusedBeforeAnyDialog) {
  const std::string id = ListedId();
  EXPECT_EQ(Handle(Request("sign", SignArguments(id, R"(,"lang":"PT")"))), kBadLang);
  EXPECT_EQ(prompts_->DialogCount(), 0U);
}

TEST_F(ProcessorTest, ACertificateIdOfAnotherConnectionOrOfAnEndedOneIsUnknown) {
  const std::string unknown =
      Error(Protocol::ErrorCodes::UnknownCertificate, "Unknown certificateId (it is only valid while the port is open).");
  const std::string id = ListedId();
  // Shares the source and the prompts with processor_, so the same certificate is available to
  // both and only the ids each has handed out differ.
  KovraCommandProcessor other(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      source_, prompts_, KovraOptions(std::chrono::minutes(2), time_));
  const std::string body = Request("sign", SignArguments(id));
  EXPECT_EQ(Text(other.HandleAsync({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, {})), unknown);

  // Disposing makes the id unknown again, and a later request still gets a normal error reply
  // instead of an exception.
  processor_->Dispose();
  EXPECT_EQ(Handle(body), unknown);
  EXPECT_EQ(prompts_->DialogCount(), 0U);
}

TEST_F(ProcessorTest, AnUnexpectedFailureIsLoggedOnceAndAnsweredPerCommand) {
  const std::string id = ListedId();
  // The two failures are queued per dialog, so each waits for the command that opens its dialog.
  // The same exception then gives a signing-failed code for sign and an invalid-argument code for
  // the file dialog. A std::runtime_error appears under the name Exception in both reply and log.
  prompts_->QueueThrow(Dialog::ConfirmSign, std::runtime_error("dialog crashed"));
  prompts_->QueueThrow(Dialog::PickCertificateFile, std::runtime_error("dialog crashed"));

  EXPECT_EQ(Handle(Request("sign", SignArguments(id))),
            Error(Protocol::ErrorCodes::SigningFailed, "Unexpected helper error (Exception): dialog crashed"));
  EXPECT_EQ(Handle(Request("open-certificate-file", Arguments())),
            Error(Protocol::ErrorCodes::InvalidArgument, "Unexpected helper error (Exception): dialog crashed"));
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"unexpected Exception in 'sign': dialog crashed",
                                                    "unexpected Exception in 'open-certificate-file': dialog crashed"}));
}

TEST_F(ProcessorTest, ACancellationOfTheDialogItselfWhileTheRequestGoesOnIsUnexpected) {
  // Handle passes a token that cannot stop, so this cancellation cannot come from the caller. It
  // is therefore answered and logged like any other failure, whereas a requested one leaves
  // HandleAsync as an exception.
  prompts_->QueueFailure(Dialog::PickCertificateFile, Runtime::OperationCanceledException("The operation was canceled."));
  EXPECT_EQ(Handle(Request("open-certificate-file", Arguments())),
            Error(Protocol::ErrorCodes::InvalidArgument,
                  "Unexpected helper error (OperationCanceledException): The operation was canceled."));
  EXPECT_EQ(log_.Lines().size(), 1U);
}

TEST_F(ProcessorTest, CancellingTheRequestWhileADialogIsOpenEndsItWithoutAReply) {
  const std::string id = ListedId();
  for (const std::string& body : {Request("open-certificate-file", Arguments()), Request("sign", SignArguments(id))}) {
    // Picks the dialog from the body: "command":"sign" contains sign followed by a quote, the file
    // request does not.
    prompts_->QueueNeverAnswer(body.find("sign\"") != std::string::npos ? Dialog::ConfirmSign
                                                                         : Dialog::PickCertificateFile);
    // The count runs on across both rounds, so it also serves as the zero-based index of the
    // dialog about to open: 0 in the first round, 1 in the second.
    const std::size_t dialogsBefore = prompts_->DialogCount();
    std::stop_source stop;
    // The launch policy matters: a deferred call would not start until get(), and the wait below
    // would never end. The lambda refers to stop and body, which both outlive the future.
    auto handling = std::async(std::launch::async, [&] { return Handle(body, stop.get_token()); });
    // Stopping earlier could end the request before its dialog opened, which is a different path
    // from the one tested here.
    prompts_->WaitForDialogs(dialogsBefore + 1);
    stop.request_stop();

    EXPECT_THROW(static_cast<void>(handling.get()), Runtime::OperationCanceledException) << body;
    EXPECT_TRUE(prompts_->DialogTokenStopped(dialogsBefore));
  }
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ProcessorTest, TheTypedReadersRefuseAJsonNullAsMissingArguments) {
  // The envelope itself accepts a null here. Through HandleAsync the same value gives "arguments
  // must be an object.", so the readers are called directly to reach their own check.
  const auto envelope = Protocol::KovraJsonContext::ReadEnvelope(std::string_view(R"({"arguments":null})"));
  ASSERT_TRUE(envelope);
  const auto messageOf = [](auto&& action) {
    try {
      action();
    } catch (const KovraException& error) {
      return error.Message();
    }
    // Wrapped in std::string because the returns of a lambda must all deduce the same type. An
    // exception of another type is not caught and fails the test.
    return std::string("nothing raised");
  };
  EXPECT_EQ(messageOf([&] { static_cast<void>(processor_->SignAsync(kAllowed, envelope->Arguments, {})); }),
            "arguments are required.");
  EXPECT_EQ(messageOf([&] { static_cast<void>(KovraCommandProcessor::ParseCommonArguments(envelope->Arguments)); }),
            "arguments are required.");
}

TEST(KovraCommandProcessorLanguage, OnlyTwoLowercaseAsciiLettersPass) {
  // Only an absent value falls back to the default; an empty string is refused below.
  EXPECT_EQ(KovraCommandProcessor::NormalizeLanguage(std::nullopt), "pt");
  // "zz" is no assigned language code, so the check is on the form alone, not against a list.
  for (const char* passes : {"pt", "en", "zz"}) {
    EXPECT_EQ(KovraCommandProcessor::NormalizeLanguage(std::string(passes)), passes);
  }
  // The last entry is one accented letter that takes two bytes in UTF-8. It has the right length,
  // so it fails only if the bytes themselves are checked to be a to z.
  for (const char* fails : {"", "p", "por", "PT", "pT", "pt-BR", "p1", "\xC3\xA9"}) {
    EXPECT_THROW(static_cast<void>(KovraCommandProcessor::NormalizeLanguage(std::string(fails))), KovraException)
        << fails;
  }
}

TEST(KovraCommandProcessorConstruction, ChecksItsCollaboratorsInOrder) {
  const auto policy =
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false));
  const auto source = std::make_shared<const Certificates::X509StoreCertificateSource>();
  const auto prompts = std::make_shared<ScriptedPrompts>();
  const auto paramOf = [](auto&& action) {
    try {
      action();
    } catch (const Runtime::ArgumentNullException& error) {
      return error.ParamName();
    }
    return std::string("nothing raised");
  };
  // Each call supplies one collaborator more than the last, so the parameter named must be the
  // first one still null. The last call also shows that the options may be left out.
  EXPECT_EQ(paramOf([&] { KovraCommandProcessor(nullptr, nullptr, nullptr); }), "originPolicy");
  EXPECT_EQ(paramOf([&] { KovraCommandProcessor(policy, nullptr, nullptr); }), "certificateSource");
  EXPECT_EQ(paramOf([&] { KovraCommandProcessor(policy, source, nullptr); }), "prompts");
  EXPECT_EQ(paramOf([&] { KovraCommandProcessor(policy, source, prompts); }), "nothing raised");
}

TEST(KovraCommandProcessorLog, HandsTheMessageToTheSinkUnchanged) {
  LogLines log;
  const KovraCommandProcessor processor(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      std::make_shared<const Certificates::X509StoreCertificateSource>(), std::make_shared<ScriptedPrompts>(),
      KovraOptions(std::chrono::minutes(2), std::make_shared<ManualTimeProvider>(), std::nullopt, log.Sink()));
  // The sink gets the bare text, with neither prefix nor line end; those appear in the output of
  // the default log.
  processor.Log("host loop: frame too large");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"host loop: frame too large"});
}

TEST(KovraOptionsTest, TheDefaultIsMadeOnceWithTwoMinutesAndTheSystemClock) {
  const KovraOptions& options = KovraOptions::Default();
  // Compares addresses: both calls must return the same object, not merely an equal one.
  EXPECT_EQ(&options, &KovraOptions::Default());
  EXPECT_EQ(options.InteractionTimeout(), std::chrono::minutes(2));
  EXPECT_EQ(options.TimeProvider(), Runtime::SystemTimeProvider::Instance());
  EXPECT_FALSE(options.Pkcs12Limits().has_value());
  EXPECT_EQ(options.ToString(),
            "KovraOptions { InteractionTimeout = 00:02:00, TimeProvider = SystemTimeProvider, Pkcs12Limits = null, "
            "Log = DefaultLog }");
}

TEST(KovraOptionsTest, ComparesMemberWiseAndShowsEveryMember) {
  const auto time = std::make_shared<ManualTimeProvider>();
  const auto sink = std::make_shared<const KovraOptions::LogSink>([](std::string_view) {});
  const KovraOptions options(std::chrono::milliseconds(1500), time, Certificates::Pkcs12Limits{}, sink);
  EXPECT_EQ(options, KovraOptions(std::chrono::milliseconds(1500), time, Certificates::Pkcs12Limits{}, sink));
  // Leaving out the sink selects the default log, which differs from the custom one. The next line
  // does the same for the limits: default limits given explicitly are not equal to none.
  EXPECT_NE(options, KovraOptions(std::chrono::milliseconds(1500), time, Certificates::Pkcs12Limits{}));
  EXPECT_NE(options, KovraOptions(std::chrono::milliseconds(1500), time, std::nullopt, sink));
  // A fraction of a second is printed with seven digits, so 1500 ms becomes 00:00:01.5000000,
  // while the whole two minutes above print none.
  EXPECT_EQ(options.ToString(),
            "KovraOptions { InteractionTimeout = 00:00:01.5000000, TimeProvider = ManualTimeProvider, Pkcs12Limits = "
            "Pkcs12Limits { MacIterationLimit = 300000, IndividualKdfIterationLimit = 300000, TotalKdfIterationLimit = "
            "1000000, MaxKeys = 200, MaxCertificates = 200 }, Log = custom }");
  // An explicit null sink is an error, unlike one left out.
  EXPECT_THROW(KovraOptions(std::chrono::minutes(2), time, std::nullopt, nullptr), Runtime::ArgumentNullException);
}

TEST(KovraOptionsTest, TheDefaultLogWritesOnePrefixedLineToStandardError) {
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  const Runtime::UniqueFd readEnd(ends[0]);
  Runtime::UniqueFd writeEnd(ends[1]);
  // Keeps a second descriptor for the real standard error, because the dup2 below closes
  // descriptor 2 before reusing it.
  const Runtime::UniqueFd savedStderr(::dup(STDERR_FILENO));
  // From here until the second dup2, everything the process writes to standard error goes into the
  // pipe, so no other output belongs in between. The one short line fits in the pipe's buffer, so
  // writing it does not block although nobody reads yet.
  ASSERT_GE(::dup2(writeEnd.Get(), STDERR_FILENO), 0);
  (*KovraOptions::DefaultLog())("unexpected Exception in 'sign': boom");
  ::dup2(savedStderr.Get(), STDERR_FILENO);
  // The pipe ends for the reader only when every write end is closed. Restoring standard error
  // closed one copy and this closes the other; without it the loop below would wait forever.
  writeEnd.Reset();

  std::string written;
  std::array<char, 256> buffer{};
  // A read may return only part of the text, so the pieces are joined. Zero at the end of the pipe
  // and a negative result on error both end the loop.
  for (ssize_t got = 0; (got = ::read(readEnd.Get(), buffer.data(), buffer.size())) > 0;) {
    written.append(buffer.data(), static_cast<std::size_t>(got));
  }
  EXPECT_EQ(written, "zentravo-kovra: unexpected Exception in 'sign': boom\n");
}

}  // namespace
