// Arbitrary bytes as everything a browser sends over one connection, through the whole host:
// the loop, the framing and the real processor, with dialogs that answer "no" or "nothing"
// at once. Beyond not crashing: the output is a sequence of complete frames, the first
// exactly the status message, then one answer per request frame, each within the outgoing
// limit and valid JSON.
//
// The input's end is held back until every answer is out: an end of input cancels the
// request in progress and drops what is queued, so without this the run would mostly end
// before it had handled anything.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/host/kovra_options.hpp"
#include "core/host/native_messaging_host.hpp"
#include "core/json/json_reader.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/native_message_framing.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/byte_stream.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/memory_stream.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/time_provider.hpp"

#include "tests/fixtures/counting_writer.hpp"
#include "tests/fixtures/declining_prompts.hpp"
#include "tests/fixtures/gate.hpp"

namespace {

using Zentravo::Kovra::Tests::Fixtures::CountingWriter;
using Zentravo::Kovra::Tests::Fixtures::DecliningPrompts;
using Zentravo::Kovra::Tests::Fixtures::Gate;

using namespace Zentravo::Kovra::Core;
namespace Framing = Protocol::NativeMessageFraming;
using Protocol::Frame;
using Protocol::FrameKind;
using Bytes = std::vector<std::uint8_t>;

void Require(bool condition, const char* invariant) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
  }
}

// Serves the bytes, then reports the end of input only when the gate opens. Tells when it
// is gone, which is when the host's reading has let go of it.
class HeldEndReader final : public Runtime::IByteReader {
 public:
  HeldEndReader(Bytes bytes, std::shared_ptr<Gate> gate, std::promise<void> gone)
      : bytes_(std::move(bytes)), gate_(std::move(gate)), gone_(std::move(gone)) {}
  HeldEndReader(const HeldEndReader&) = delete;
  HeldEndReader& operator=(const HeldEndReader&) = delete;
  ~HeldEndReader() override { gone_.set_value(); }

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override {
    if (stopToken.stop_requested()) {
      throw Runtime::OperationCanceledException("The operation was canceled.");
    }
    if (buffer.empty()) {
      return 0;
    }
    if (position_ == bytes_.size()) {
      gate_->WaitOpen();
      return 0;
    }
    const std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  Bytes bytes_;
  std::size_t position_ = 0;
  std::shared_ptr<Gate> gate_;
  std::promise<void> gone_;
};

// The request frames the host will see: each gets exactly one answer.
std::size_t CountRequestFrames(std::span<const std::uint8_t> input) {
  Runtime::MemoryReader reader(Bytes(input.begin(), input.end()));
  std::size_t frames = 0;
  while (Framing::ReadAsync(reader, {}, Framing::MaxIncomingMessageBytes).Kind() != FrameKind::EndOfStream) {
    ++frames;
  }
  return frames;
}

std::shared_ptr<Host::KovraCommandProcessor> MakeProcessor() {
  static const auto policy =
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false));
  // Unexpected failures are answered, which is all that is checked here; their log lines
  // would only drown the fuzzer's own output.
  static const auto silent = std::make_shared<const Host::KovraOptions::LogSink>([](std::string_view) {});
  return std::make_shared<Host::KovraCommandProcessor>(
      policy, std::make_shared<const Certificates::X509StoreCertificateSource>(), std::make_shared<DecliningPrompts>(),
      Host::KovraOptions(Protocol::KovraProtocol::DefaultInteractionTimeout, Runtime::SystemTimeProvider::Instance(),
                         std::nullopt, silent));
}

void CheckOutput(const Bytes& output, std::size_t expectedFrames) {
  static const Bytes status = Host::KovraCommandProcessor::StatusPayload();
  Runtime::MemoryReader reader(output);
  std::size_t frames = 0;
  for (;;) {
    const Frame frame = Framing::ReadAsync(reader, {}, Framing::MaxOutgoingMessageBytes);
    if (frame.Kind() == FrameKind::EndOfStream) {
      Require(frame.DeclaredLength() == 0, "the output ends at a frame boundary");
      break;
    }
    Require(frame.Kind() == FrameKind::Message, "every answer is within the outgoing limit");
    if (frames == 0) {
      Require(std::ranges::equal(frame.Payload(), status), "the first message is the status message");
    }
    try {
      static_cast<void>(Json::JsonReader::Parse(frame.Payload()));
    } catch (const Runtime::JsonException&) {
      Require(false, "every answer is valid JSON");
    }
    ++frames;
  }
  Require(frames == expectedFrames, "the status message and one answer per request frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t expectedFrames = 1 + CountRequestFrames(input);

  const auto gate = std::make_shared<Gate>();
  std::promise<void> readerGone;
  std::future<void> readerDone = readerGone.get_future();
  const auto output = std::make_shared<CountingWriter>(expectedFrames, gate);
  {
    Host::NativeMessagingHost host(
        std::make_shared<HeldEndReader>(Bytes(input.begin(), input.end()), gate, std::move(readerGone)), output,
        MakeProcessor());
    try {
      host.RunAsync({});
    } catch (...) {
      Require(false, "the run ends without an error");
    }
  }
  gate->Open();
  // One connection at a time: the reading is done before the next input comes.
  readerDone.wait();
  CheckOutput(output->Output(), expectedFrames);
  return 0;
}
