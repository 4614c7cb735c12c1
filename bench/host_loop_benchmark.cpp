// The browser host's request path: "status" through the processor alone and through the
// whole loop over a real pipe, and what a frame announcing 4 GiB costs in memory. The last
// one must stay at the framing's 16 KiB scratch buffer whatever the announced length;
// it runs first, so that the process's peak resident size is still its own baseline.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/host/kovra_options.hpp"
#include "core/host/native_messaging_host.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/protocol/native_message_framing.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/runtime/byte_stream.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/fd_stream.hpp"
#include "core/runtime/memory_stream.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/unique_fd.hpp"

#include "tests/fixtures/counting_writer.hpp"
#include "tests/fixtures/declining_prompts.hpp"
#include "tests/fixtures/gate.hpp"

namespace {

using Zentravo::Kovra::Tests::Fixtures::CountingWriter;
using Zentravo::Kovra::Tests::Fixtures::DecliningPrompts;
using Zentravo::Kovra::Tests::Fixtures::Gate;

using namespace Zentravo::Kovra::Core;
namespace Framing = Protocol::NativeMessageFraming;
using Protocol::FrameKind;
using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<Host::KovraCommandProcessor> MakeProcessor() {
  return std::make_shared<Host::KovraCommandProcessor>(
      std::make_shared<const Protocol::OriginPolicy>(Protocol::OriginPolicy::Create(false, std::nullopt, false)),
      std::make_shared<const Certificates::X509StoreCertificateSource>(), std::make_shared<DecliningPrompts>(),
      Host::KovraOptions::Default());
}

Bytes StatusRequest() {
  const std::string text = R"({"command":"status","arguments":{"origin":")" +
                           Protocol::OriginPolicy::ProductionOrigins().front() + R"("}})";
  return {text.begin(), text.end()};
}

Bytes FrameOf(std::span<const std::uint8_t> payload) {
  Runtime::MemoryWriter writer;
  Framing::WriteAsync(writer, payload, {});
  return writer.Bytes();
}

// The process's peak resident size so far, in KiB (Linux reports ru_maxrss in KiB).
long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_StatusThroughHandleAsync(benchmark::State& state) {
  const auto processor = MakeProcessor();
  const Bytes request = StatusRequest();
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor->HandleAsync(request, {}));
  }
  state.SetItemsProcessed(state.iterations());
  processor->Dispose();
}

// One round trip per iteration: the request frame into the host's input pipe, its answer
// out of the output pipe.
void BM_StatusThroughTheLoopOverAPipe(benchmark::State& state) {
  Runtime::Pipe input = Runtime::MakePipe();
  Runtime::Pipe output = Runtime::MakePipe();
  auto toHost = std::make_unique<Runtime::FdWriter>(std::move(input.WriteEnd));
  Runtime::FdReader fromHost(std::move(output.ReadEnd));
  auto host = std::make_unique<Host::NativeMessagingHost>(
      std::make_shared<Runtime::FdReader>(std::move(input.ReadEnd)),
      std::make_shared<Runtime::FdWriter>(std::move(output.WriteEnd)), MakeProcessor());
  std::exception_ptr failure;
  std::thread runner([&host, &failure] {
    try {
      host->RunAsync({});
    } catch (...) {
      failure = std::current_exception();
    }
  });
  const Bytes request = FrameOf(StatusRequest());

  if (Framing::ReadAsync(fromHost, {}, Framing::MaxOutgoingMessageBytes).Kind() != FrameKind::Message) {
    state.SkipWithError("no status message");
  }
  for (auto _ : state) {
    toHost->Write(request, {});
    if (Framing::ReadAsync(fromHost, {}, Framing::MaxOutgoingMessageBytes).Kind() != FrameKind::Message) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  toHost.reset();
  runner.join();
  if (failure) {
    state.SkipWithError("the run failed");
  }
}


// The header FF FF FF FF, then (when asked) all 4,294,967,295 announced bytes generated on
// the fly and a status request; the end of input is held back until the gate opens, so that
// the loop answers before the end cancels it.
class FourGibibyteReader final : public Runtime::IByteReader {
 public:
  FourGibibyteReader(bool streamThePayload, std::shared_ptr<Gate> gate)
      : gate_(std::move(gate)), payloadLeft_(streamThePayload ? 0xFFFF'FFFFU : 0U) {
    prefix_ = {0xFF, 0xFF, 0xFF, 0xFF};
    if (streamThePayload) {
      suffix_ = FrameOf(StatusRequest());
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stopToken) override {
    if (stopToken.stop_requested()) {
      throw Runtime::OperationCanceledException("The operation was canceled.");
    }
    if (buffer.empty()) {
      return 0;
    }
    if (prefixAt_ < prefix_.size()) {
      return Serve(prefix_, prefixAt_, buffer);
    }
    if (payloadLeft_ > 0) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, buffer.size()));
      std::memset(buffer.data(), 0x20, count);
      payloadLeft_ -= count;
      return count;
    }
    if (suffixAt_ < suffix_.size()) {
      return Serve(suffix_, suffixAt_, buffer);
    }
    gate_->WaitOpen();
    return 0;
  }

 private:
  static std::size_t Serve(const Bytes& bytes, std::size_t& at, std::span<std::uint8_t> buffer) {
    const std::size_t count = std::min(buffer.size(), bytes.size() - at);
    std::memcpy(buffer.data(), bytes.data() + at, count);
    at += count;
    return count;
  }

  std::shared_ptr<Gate> gate_;
  Bytes prefix_;
  std::size_t prefixAt_ = 0;
  std::uint64_t payloadLeft_;
  Bytes suffix_;
  std::size_t suffixAt_ = 0;
};

// Argument 0: the header, then the end of input. Argument 1: the header, the whole payload
// and a status request, answered by the oversized error and then the status answer.
// One run of a host over the 4 GiB input; yields the number of frames written.
std::size_t RunFourGibibyteConnection(bool streamThePayload) {
  const auto gate = std::make_shared<Gate>();
  const auto output = std::make_shared<CountingWriter>(streamThePayload ? 3 : 1, gate);
  {
    Host::NativeMessagingHost host(std::make_shared<FourGibibyteReader>(streamThePayload, gate), output,
                                   MakeProcessor());
    host.RunAsync({});
  }
  gate->Open();
  return output->Frames();
}

void BM_FourGibibyteAnnouncement(benchmark::State& state) {
  const bool streamThePayload = state.range(0) != 0;
  // A first connection pays for what every run needs once (the pool's threads and their
  // allocation arenas and stacks, the processor's first allocations), so that the growth
  // below is the frame's own. It must answer a request: a run that only sees the end of the
  // input starts no thread.
  static_cast<void>(RunFourGibibyteConnection(true));
  const long baselineKib = PeakRssKib();
  std::size_t frames = 0;
  for (auto _ : state) {
    frames = RunFourGibibyteConnection(streamThePayload);
  }
  if (frames != (streamThePayload ? 3U : 1U)) {
    state.SkipWithError("unexpected number of answers");
  }
  if (streamThePayload) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(0xFFFF'FFFFU));
  }
  const long peakKib = PeakRssKib();
  state.counters["peak_rss_kib"] = static_cast<double>(peakKib);
  state.counters["rss_growth_kib"] = static_cast<double>(peakKib - baselineKib);
}

}  // namespace

// The host works on its own threads: only the wall clock tells what a connection costs.
BENCHMARK(BM_FourGibibyteAnnouncement)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusThroughHandleAsync);
BENCHMARK(BM_StatusThroughTheLoopOverAPipe)->UseRealTime()->Unit(benchmark::kMicrosecond);
