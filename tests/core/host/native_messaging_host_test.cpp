#include "core/host/native_messaging_host.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_source.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/host/kovra_options.hpp"
#include "core/json/json_reader.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/native_message_framing.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/byte_stream.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/fd_stream.hpp"
#include "core/runtime/memory_stream.hpp"
#include "core/runtime/thread_pool.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/ignored_sigpipe.hpp"
#include "tests/fixtures/scripted_prompts.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
namespace Fixtures = Zentravo::Kovra::Tests::Fixtures;
namespace Framing = Protocol::NativeMessageFraming;
using Host::KovraCommandProcessor;
using Host::NativeMessagingHost;
using Protocol::Frame;
using Protocol::FrameKind;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string ToText(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string Request(std::string_view command, std::string_view moreArguments = "") {
  return fmt::format(R"({{"command":"{}","arguments":{{"origin":"{}"{}}}}})", command,
                     Protocol::OriginPolicy::ProductionOrigins().front(), moreArguments);
}

std::string StatusText() { return ToText(KovraCommandProcessor::StatusPayload()); }

std::string ErrorText(std::string_view message) {
  return ToText(KovraCommandProcessor::ErrorPayload("ERR_INVALID_ARGUMENT", message));
}

// Request bodies that the test processor answers itself, for what the real one never does.
constexpr std::string_view kBlock = "test:block";
// Stuck where no token reaches, as in a key derivation with a huge iteration count.
constexpr std::string_view kStuck = "test:stuck";
constexpr std::string_view kStuckAnswer = "stuck no more";
constexpr std::string_view kThrowOurs = "test:throw-ours";
constexpr std::string_view kThrowStandard = "test:throw-standard";
constexpr std::string_view kCancelUnasked = "test:cancel-unasked";
constexpr std::string_view kRespondPrefix = "test:respond:";

// What a test observes and steers. Shared by the test, the processor and its collaborators,
// so it outlives the processor, whose end it reports.
class Script {
 public:
  // The run's timeline: "handle <body>" when the processor takes a request, "frame" when a
  // complete frame has been written to the output.
  void Record(std::string event) {
    std::lock_guard lock(mutex_);
    timeline_.push_back(std::move(event));
  }
  [[nodiscard]] std::vector<std::string> Timeline() const {
    std::lock_guard lock(mutex_);
    return timeline_;
  }
  [[nodiscard]] int Requests() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const std::string& event : timeline_) {
      count += event.starts_with("handle ") ? 1 : 0;
    }
    return count;
  }

  void Log(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!probing_) {
      logLines_.emplace_back(line);
    }
  }
  [[nodiscard]] std::vector<std::string> LogLines() const {
    std::lock_guard lock(mutex_);
    return logLines_;
  }
  // The processor's own probe of its session must not show up as the host's log lines.
  void Probing(bool probing) {
    std::lock_guard lock(mutex_);
    probing_ = probing;
  }

  // The stuck request has been entered.
  std::latch StuckEntered{1};
  // The blocking request: entered, saw its token stopped, may return.
  std::latch RequestBlocked{1};
  std::latch RequestSawStop{1};
  std::latch ReleaseRequest{1};
  // Whether the session had been disposed when the blocking request was about to return.
  std::atomic<bool> DisposedBeforeRequestReturned = false;

  std::shared_ptr<Fixtures::ScriptedPrompts> Prompts = std::make_shared<Fixtures::ScriptedPrompts>();

  // Set when the processor is destroyed: whether its session had been disposed by then.
  std::promise<bool> Destroyed;
  std::shared_future<bool> DisposedAtDestruction = Destroyed.get_future().share();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> timeline_;
  std::vector<std::string> logLines_;
  bool probing_ = false;
};

// One acceptable certificate with its private key, the same one every time.
class OneCertificateSource final : public Certificates::ICertificateSource {
 public:
  OneCertificateSource() {
    const Certificates::X509Ptr certificate = Fixtures::MakeX509(Fixtures::CertificateSpec{}, key_.get());
    der_ = Fixtures::ToDer(certificate.get());
  }

  [[nodiscard]] std::vector<std::unique_ptr<Certificates::Certificate>> GetCertificates() const override {
    const unsigned char* cursor = der_.data();
    Certificates::X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der_.size())));
    std::vector<std::unique_ptr<Certificates::Certificate>> certificates;
    certificates.push_back(std::make_unique<Certificates::Certificate>(std::move(certificate), Fixtures::SharedRsaKey()));
    return certificates;
  }

 private:
  Certificates::EvpPkeyPtr key_ = Fixtures::SharedRsaKey();
  Bytes der_;
};

Host::KovraOptions OptionsLoggingTo(const std::shared_ptr<Script>& script) {
  return Host::KovraOptions(Protocol::KovraProtocol::DefaultInteractionTimeout,
                            Runtime::SystemTimeProvider::Instance(), std::nullopt,
                            std::make_shared<const Host::KovraOptions::LogSink>(
                                [script](std::string_view message) { script->Log(message); }));
}

// The real processor, except for the scripted bodies above, which stand in for what it
// never does: fail, cancel unasked, answer too much, or block until its token is stopped.
class TestProcessor final : public KovraCommandProcessor {
 public:
  explicit TestProcessor(std::shared_ptr<Script> script)
      : KovraCommandProcessor(
            std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
            std::make_shared<const OneCertificateSource>(), script->Prompts,
            OptionsLoggingTo(script)),
        script_(std::move(script)) {}

  TestProcessor(const TestProcessor&) = delete;
  TestProcessor& operator=(const TestProcessor&) = delete;

  ~TestProcessor() override {
    try {
      script_->Destroyed.set_value(SessionDisposed());
    } catch (...) {
      script_->Destroyed.set_exception(std::current_exception());
    }
  }

  Bytes HandleAsync(std::span<const std::uint8_t> body, std::stop_token cancellation) override {
    const std::string text = ToText(body);
    script_->Record("handle " + text);
    if (text == kBlock) {
      return BlockUntilStopped(cancellation);
    }
    if (text == kStuck) {
      return StayStuck();
    }
    if (text == kThrowOurs) {
      throw Runtime::InvalidOperationException("The helper broke.");
    }
    if (text == kThrowStandard) {
      throw std::runtime_error("Something else broke.");
    }
    if (text == kCancelUnasked) {
      throw Runtime::OperationCanceledException("The operation was canceled.");
    }
    if (text.starts_with(kRespondPrefix)) {
      return Bytes(std::stoul(text.substr(kRespondPrefix.size())), static_cast<std::uint8_t>('.'));
    }
    return KovraCommandProcessor::HandleAsync(body, cancellation);
  }

 private:
  // A disposed session refuses new certificates, so listing the source's one tells.
  bool SessionDisposed() {
    script_->Probing(true);
    const std::string response = ToText(KovraCommandProcessor::HandleAsync(ToBytes(Request("list-certificates")), {}));
    script_->Probing(false);
    return response.find("\"certificateId\"") == std::string::npos;
  }

  // Like a dialog that takes its time to close: it sees the stop, then finishes only when
  // the test lets it, cancelled.
  Bytes BlockUntilStopped(const std::stop_token& cancellation) {
    script_->RequestBlocked.count_down();
    {
      std::mutex mutex;
      std::condition_variable_any stopped;
      std::unique_lock lock(mutex);
      stopped.wait(lock, cancellation, [] { return false; });
    }
    script_->RequestSawStop.count_down();
    script_->ReleaseRequest.wait();
    script_->DisposedBeforeRequestReturned = SessionDisposed();
    throw Runtime::OperationCanceledException("The operation was canceled.");
  }

  // Never looks at its token: only the test lets it go on.
  Bytes StayStuck() {
    script_->StuckEntered.count_down();
    script_->ReleaseRequest.wait();
    script_->DisposedBeforeRequestReturned = SessionDisposed();
    return ToBytes(kStuckAnswer);
  }

  std::shared_ptr<Script> script_;
};

// Records on the script's timeline when a frame's last byte has been written. The flush that
// follows is not waited for: the end of the run may cancel it after the browser has the frame.
class RecordingWriter final : public Runtime::IByteWriter {
 public:
  RecordingWriter(std::unique_ptr<Runtime::IByteWriter> inner, std::shared_ptr<Script> script)
      : inner_(std::move(inner)), script_(std::move(script)) {}

  void Write(std::span<const std::uint8_t> bytes, std::stop_token stopToken) override {
    inner_->Write(bytes, std::move(stopToken));
    for (const std::uint8_t byte : bytes) {
      if (headerBytes_ < 4) {
        payloadLeft_ |= static_cast<std::uint32_t>(byte) << (8U * headerBytes_);
        ++headerBytes_;
      } else {
        --payloadLeft_;
      }
      if (headerBytes_ == 4 && payloadLeft_ == 0) {
        script_->Record("frame");
        headerBytes_ = 0;
      }
    }
  }
  void Flush(std::stop_token stopToken) override { inner_->Flush(std::move(stopToken)); }

 private:
  std::unique_ptr<Runtime::IByteWriter> inner_;
  std::shared_ptr<Script> script_;
  std::uint32_t headerBytes_ = 0;
  std::uint32_t payloadLeft_ = 0;
};

// The browser's side of a host that runs on its own thread over two real pipes.
class BrowserPipes {
 public:
  explicit BrowserPipes(const std::shared_ptr<Script>& script) {
    Runtime::Pipe input = Runtime::MakePipe();
    Runtime::Pipe output = Runtime::MakePipe();
    toHost_ = std::make_unique<Runtime::FdWriter>(std::move(input.WriteEnd));
    fromHost_ = std::make_unique<Runtime::FdReader>(std::move(output.ReadEnd));
    host_ = std::make_unique<NativeMessagingHost>(
        std::make_shared<Runtime::FdReader>(std::move(input.ReadEnd)),
        std::make_shared<RecordingWriter>(std::make_unique<Runtime::FdWriter>(std::move(output.WriteEnd)), script),
        std::make_shared<TestProcessor>(script));
  }

  BrowserPipes(const BrowserPipes&) = delete;
  BrowserPipes& operator=(const BrowserPipes&) = delete;

  ~BrowserPipes() { End(); }

  // The host is owned by the run, so that it is gone, its output closed, once the run is.
  // Without a caller's token that can stop, only the end of the input ends the run.
  void Start(bool stoppable = true) {
    std::stop_token token = stoppable ? caller_.get_token() : std::stop_token();
    runner_ = std::thread([host = std::move(host_), token = std::move(token), this] {
      try {
        host->RunAsync(token);
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  }

  void Send(std::string_view payload) { Framing::WriteAsync(*toHost_, ToBytes(payload), {}); }
  void SendRaw(std::span<const std::uint8_t> bytes) { toHost_->Write(bytes, {}); }

  [[nodiscard]] Frame Receive() { return Framing::ReadAsync(*fromHost_, {}, Framing::MaxOutgoingMessageBytes); }
  [[nodiscard]] std::string ReceiveText() {
    const Frame frame = Receive();
    EXPECT_EQ(frame.Kind(), FrameKind::Message);
    return ToText(frame.Payload());
  }

  void CloseInput() { toHost_.reset(); }
  void StopReading() { fromHost_.reset(); }
  void CancelCaller() { caller_.request_stop(); }

  // Ends the input and waits for the run, whatever it threw.
  void End() {
    CloseInput();
    if (runner_.joinable()) {
      runner_.join();
    }
  }

  // Waits until RunAsync has returned and the host is gone; rethrows what RunAsync threw.
  void Finish() {
    runner_.join();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

  // After Finish: whether the host wrote nothing further.
  [[nodiscard]] bool OutputEnded() { return Receive().Kind() == FrameKind::EndOfStream; }

 private:
  std::unique_ptr<Runtime::FdWriter> toHost_;
  std::unique_ptr<Runtime::FdReader> fromHost_;
  std::unique_ptr<NativeMessagingHost> host_;
  std::stop_source caller_;
  std::thread runner_;
  std::exception_ptr failure_;
};

class NativeMessagingHostTest : public testing::Test {
 protected:
  // The processor may be released last on a request's own thread; waiting for it keeps its
  // work, OpenSSL's included, inside the test that started it.
  ~NativeMessagingHostTest() override {
    if (!script_->ReleaseRequest.try_wait()) {
      script_->ReleaseRequest.count_down();
    }
    browser_.End();
    script_->DisposedAtDestruction.wait();
  }

  // Whether the processor had been disposed when it went; waits for it to go.
  [[nodiscard]] bool ProcessorDisposed() const { return script_->DisposedAtDestruction.get(); }

  // Lets the one request that an ended run abandoned return: only then may the processor go,
  // and nothing else was handled or logged.
  void ReleaseTheAbandonedRequest() {
    script_->ReleaseRequest.count_down();
    EXPECT_TRUE(ProcessorDisposed());
    EXPECT_FALSE(script_->DisposedBeforeRequestReturned);
    EXPECT_EQ(script_->Requests(), 1);
    EXPECT_TRUE(script_->LogLines().empty());
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  BrowserPipes browser_{script_};
};

TEST(NativeMessagingHostConstructionTest, NamesTheFirstMissingArgument) {
  const auto input = std::make_shared<Runtime::MemoryReader>(Bytes{});
  const auto output = std::make_shared<Runtime::MemoryWriter>();
  const struct {
    std::shared_ptr<Runtime::IByteReader> Input;
    std::shared_ptr<Runtime::IByteWriter> Output;
    const char* Missing;
  } cases[] = {{nullptr, nullptr, "input"}, {input, nullptr, "output"}, {input, output, "processor"}};
  for (const auto& c : cases) {
    try {
      NativeMessagingHost host(c.Input, c.Output, nullptr);
      ADD_FAILURE() << "no error for a missing " << c.Missing;
    } catch (const Runtime::ArgumentNullException& error) {
      EXPECT_EQ(error.ParamName(), c.Missing);
    }
  }
}

TEST_F(NativeMessagingHostTest, EmptyInputGetsOnlyTheStatusMessageAndDisposesTheProcessor) {
  browser_.Start();
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  browser_.CloseInput();

  browser_.Finish();
  EXPECT_TRUE(browser_.OutputEnded());
  EXPECT_EQ(script_->Requests(), 0);
  EXPECT_TRUE(ProcessorDisposed());
}

// An input that ends at once, however it ends, may even beat the status message, also half
// way through it: at most that message is written, and nothing reaches the processor.
TEST(NativeMessagingHostInputEndTest, EveryEndOfInputEndsTheRunQuietly) {
  Bytes expectedStatus;
  {
    Runtime::MemoryWriter writer;
    Framing::WriteAsync(writer, KovraCommandProcessor::StatusPayload(), {});
    expectedStatus = writer.Bytes();
  }
  const struct {
    const char* Name;
    Bytes Input;
    bool Fails;
  } cases[] = {
      {"empty", {}, false},
      {"short header", {0x05, 0x00}, false},
      {"truncated payload", {0x05, 0x00, 0x00, 0x00, '{', '}'}, false},
      {"truncated oversized payload", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, false},
      {"read error", {0x02, 0x00, 0x00, 0x00, '{', '}'}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto script = std::make_shared<Script>();
    const auto input = std::make_shared<Runtime::MemoryReader>(c.Input);
    if (c.Fails) {
      input->FailAt(0);
    }
    const auto output = std::make_shared<Runtime::MemoryWriter>();
    {
      NativeMessagingHost host(input, output, std::make_shared<TestProcessor>(script));
      EXPECT_NO_THROW(host.RunAsync({}));
    }
    const Bytes& written = output->Bytes();
    EXPECT_TRUE(written.size() <= expectedStatus.size() &&
                std::equal(written.begin(), written.end(), expectedStatus.begin()));
    EXPECT_EQ(script->Requests(), 0);
    EXPECT_TRUE(script->DisposedAtDestruction.get());
  }
}

TEST_F(NativeMessagingHostTest, AnswersBackToBackRequestsInOrderOneAtATime) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  const std::string requests[] = {Request("status"), Request("list-certificates"), Request("no-such-command")};
  for (const std::string& request : requests) {
    browser_.Send(request);
  }

  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  EXPECT_NE(browser_.ReceiveText().find(R"("source":"store")"), std::string::npos);
  EXPECT_EQ(browser_.ReceiveText(), ErrorText("Unknown command."));
  browser_.CloseInput();
  browser_.Finish();

  // Each response is out before the next request is handed over.
  const std::vector<std::string> expected = {
      "frame", "handle " + requests[0], "frame", "handle " + requests[1], "frame", "handle " + requests[2], "frame"};
  EXPECT_EQ(script_->Timeline(), expected);
}

TEST_F(NativeMessagingHostTest, AnswersAnOversizedRequestInItsTurnAndGoesOn) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  const Bytes header = {0x70, 0x11, 0x01, 0x00};  // 70,000
  browser_.SendRaw(header);
  browser_.SendRaw(Bytes(70'000, static_cast<std::uint8_t>('{')));
  browser_.Send(Request("status"));

  EXPECT_EQ(browser_.ReceiveText(), ErrorText("Message exceeds the 65536-byte limit."));
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  EXPECT_EQ(script_->Requests(), 1);
}

TEST_F(NativeMessagingHostTest, ReplacesOnlyAResponseAboveTheOutgoingLimit) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());

  browser_.Send(fmt::format("{}{}", kRespondPrefix, 1'048'577));
  EXPECT_EQ(browser_.ReceiveText(), ErrorText("Response exceeds the 1048576-byte limit."));
  browser_.Send(fmt::format("{}{}", kRespondPrefix, 1'048'576));
  EXPECT_EQ(browser_.ReceiveText(), std::string(1'048'576, '.'));
  browser_.Send(Request("status"));
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
}

TEST_F(NativeMessagingHostTest, AnEscapingFailureIsLoggedAndAnsweredAndTheNextRequestIsHandled) {
  const struct {
    std::string_view Body;
    const char* Log;
    const char* Reply;
  } cases[] = {
      {kThrowOurs, "unexpected InvalidOperationException in the host loop: The helper broke.",
       "Unexpected helper error (InvalidOperationException)."},
      {kThrowStandard, "unexpected Exception in the host loop: Something else broke.",
       "Unexpected helper error (Exception)."},
  };
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  std::vector<std::string> expectedLog;
  for (const auto& c : cases) {
    browser_.Send(c.Body);
    EXPECT_EQ(browser_.ReceiveText(), ErrorText(c.Reply));
    expectedLog.emplace_back(c.Log);
    EXPECT_EQ(script_->LogLines(), expectedLog);
    browser_.Send(Request("status"));
    EXPECT_EQ(browser_.ReceiveText(), StatusText());
  }
}

// A cancellation nobody asked for is a fault: the run shuts down as usual, then reports it.
TEST_F(NativeMessagingHostTest, ACancellationOfItsOwnFailsTheRunAfterTheShutDown) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(kCancelUnasked);

  EXPECT_THROW(browser_.Finish(), Runtime::OperationCanceledException);
  EXPECT_TRUE(browser_.OutputEnded());
  EXPECT_TRUE(ProcessorDisposed());
}

TEST_F(NativeMessagingHostTest, TheCallersCancellationWhileWaitingEndsTheRunLikeTheEndOfInput) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.CancelCaller();

  browser_.Finish();
  EXPECT_TRUE(browser_.OutputEnded());
  EXPECT_TRUE(ProcessorDisposed());
}

enum class RunEnd { InputClosed, CallerCancelled };

const char* NameOf(RunEnd end) { return end == RunEnd::InputClosed ? "InputClosed" : "CallerCancelled"; }

void PrintTo(RunEnd end, std::ostream* out) { *out << NameOf(end); }

class NativeMessagingHostEndDuringRequestTest : public NativeMessagingHostTest,
                                                public testing::WithParamInterface<RunEnd> {
 protected:
  void EndRun() {
    if (GetParam() == RunEnd::InputClosed) {
      browser_.CloseInput();
    } else {
      browser_.CancelCaller();
    }
  }
};

// The request in progress is abandoned and never answered, nor is anything queued behind
// it, and the processor is disposed only once that request has returned.
TEST_P(NativeMessagingHostEndDuringRequestTest, AbandonsTheRequestAndDisposesAfterItReturns) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(kBlock);
  browser_.Send(Request("status"));
  browser_.Send(Request("status"));
  script_->RequestBlocked.wait();

  EndRun();
  script_->RequestSawStop.wait();
  browser_.Finish();  // while the request still runs
  EXPECT_TRUE(browser_.OutputEnded());

  ReleaseTheAbandonedRequest();
}

INSTANTIATE_TEST_SUITE_P(Ends, NativeMessagingHostEndDuringRequestTest,
                         testing::Values(RunEnd::InputClosed, RunEnd::CallerCancelled),
                         [](const testing::TestParamInfo<RunEnd>& end) { return NameOf(end.param); });

TEST_F(NativeMessagingHostTest, ClosingTheInputDuringASignConfirmationCancelsTheDialogWithoutAnAnswer) {
  script_->Prompts->QueueNeverAnswer(Fixtures::Dialog::ConfirmSign);
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(Request("list-certificates"));
  const Json::JsonElement list = Json::JsonReader::Parse(browser_.ReceiveText());
  const std::string certificateId =
      list.Find("certificates")->ItemAt(0).Find("certificateId")->GetString();

  browser_.Send(Request("sign", fmt::format(R"(,"certificateId":"{}","hashFunction":"SHA-256",)"
                                            R"("hashes":[{{"id":"h1","hash":"{}="}}],"documents":["contrato.pdf"])",
                                            certificateId, std::string(43, 'A'))));
  script_->Prompts->WaitForDialogs(1);
  browser_.CloseInput();

  browser_.Finish();
  EXPECT_TRUE(script_->Prompts->DialogTokenStopped(0));
  EXPECT_TRUE(browser_.OutputEnded());
  EXPECT_TRUE(ProcessorDisposed());
  EXPECT_TRUE(script_->LogLines().empty());
}

// A peer that stops reading raises SIGPIPE, which would end the test process; the browser
// host ignores it, and so does this fixture, for its own tests only.
class NativeMessagingHostClosedOutputTest : public NativeMessagingHostTest {
 private:
  Fixtures::IgnoredSigpipe ignoredSigpipe_;
};

TEST_F(NativeMessagingHostClosedOutputTest, AnOutputClosedBeforeTheStatusEndsTheRunQuietly) {
  browser_.StopReading();
  browser_.Start();

  EXPECT_NO_THROW(browser_.Finish());
  EXPECT_EQ(script_->Requests(), 0);
  EXPECT_TRUE(script_->LogLines().empty());
  EXPECT_TRUE(ProcessorDisposed());
}

TEST_F(NativeMessagingHostClosedOutputTest, AnOutputClosedBeforeAResponseEndsTheRunQuietly) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.StopReading();
  browser_.Send(Request("status"));

  EXPECT_NO_THROW(browser_.Finish());
  EXPECT_EQ(script_->Requests(), 1);
  EXPECT_TRUE(script_->LogLines().empty());
  EXPECT_TRUE(ProcessorDisposed());
}

TEST_F(NativeMessagingHostTest, RequestsStartNoThread) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(Request("status"));
  ASSERT_EQ(browser_.ReceiveText(), StatusText());

  const std::size_t startedBefore = Runtime::ThreadPool::Shared().ThreadsStarted();
  for (int i = 0; i < 200; ++i) {
    browser_.Send(Request("status"));
    ASSERT_EQ(browser_.ReceiveText(), StatusText());
  }
  for (int i = 0; i < 200; ++i) {
    browser_.Send(Request("status"));
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(browser_.ReceiveText(), StatusText());
  }
  EXPECT_EQ(Runtime::ThreadPool::Shared().ThreadsStarted(), startedBefore);
}

// More than a pipe holds queues up behind a request that does not return; the browser's
// writes complete only because the host reads on.
TEST_F(NativeMessagingHostTest, KeepsReadingWhileARequestRunsAndAnswersInOrder) {
  browser_.Start();
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(kStuck);
  script_->StuckEntered.wait();
  const Bytes header = {0x70, 0x11, 0x01, 0x00};  // 70,000
  for (int i = 0; i < 5; ++i) {
    browser_.SendRaw(header);
    browser_.SendRaw(Bytes(70'000, static_cast<std::uint8_t>('{')));
  }
  browser_.Send(Request("status"));
  script_->ReleaseRequest.count_down();

  EXPECT_EQ(browser_.ReceiveText(), kStuckAnswer);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(browser_.ReceiveText(), ErrorText("Message exceeds the 65536-byte limit."));
  }
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  EXPECT_EQ(script_->Requests(), 2);
}

TEST_F(NativeMessagingHostTest, ARunThatOnlyTheInputCanEndAnswersInOrder) {
  browser_.Start(false);
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  const std::string requests[] = {Request("status"), Request("no-such-command"), Request("status")};
  for (const std::string& request : requests) {
    browser_.Send(request);
  }
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  EXPECT_EQ(browser_.ReceiveText(), ErrorText("Unknown command."));
  EXPECT_EQ(browser_.ReceiveText(), StatusText());
  browser_.CloseInput();

  browser_.Finish();
  EXPECT_TRUE(browser_.OutputEnded());
  EXPECT_EQ(script_->Requests(), 3);
  EXPECT_TRUE(ProcessorDisposed());
}

enum class CallerToken { Stoppable, NeverStops };

const char* NameOf(CallerToken token) { return token == CallerToken::Stoppable ? "Stoppable" : "NeverStops"; }

void PrintTo(CallerToken token, std::ostream* out) { *out << NameOf(token); }

class NativeMessagingHostStuckRequestTest : public NativeMessagingHostTest,
                                            public testing::WithParamInterface<CallerToken> {};

// Work that no token reaches cannot hold up the end: the run returns at once, the request is
// never answered, and the processor goes only when the request is done with it.
TEST_P(NativeMessagingHostStuckRequestTest, TheEndOfInputReturnsAtOnceAndDisposesAfterTheRequest) {
  browser_.Start(GetParam() == CallerToken::Stoppable);
  ASSERT_EQ(browser_.ReceiveText(), StatusText());
  browser_.Send(kStuck);
  browser_.Send(Request("status"));
  script_->StuckEntered.wait();

  browser_.CloseInput();
  browser_.Finish();  // while the request is still stuck
  EXPECT_TRUE(browser_.OutputEnded());

  ReleaseTheAbandonedRequest();
}

INSTANTIATE_TEST_SUITE_P(Callers, NativeMessagingHostStuckRequestTest,
                         testing::Values(CallerToken::Stoppable, CallerToken::NeverStops),
                         [](const testing::TestParamInfo<CallerToken>& token) { return NameOf(token.param); });

}  // namespace
