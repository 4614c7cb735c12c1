#include "core/host/native_messaging_host.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/host/kovra_command_processor.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/protocol/native_message_framing.hpp"
#include "core/runtime/async_queue.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/linked_stop_source.hpp"
#include "core/runtime/task.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

using Protocol::Frame;
using Protocol::FrameKind;
namespace Framing = Protocol::NativeMessageFraming;

using Payload = std::vector<std::uint8_t>;
using PendingRequest = Runtime::Task<Payload>;

// What the loop and the reader share. Both hold it, so it lives until the later of them is
// done: the reader may still be blocked on the input long after the loop has returned.
struct RunState {
  explicit RunState(std::stop_token caller) : Cancellation(std::move(caller)) {}

  // Stopped by the end of the input, by the caller, or by the loop's own end; it ends
  // whatever still waits: a request's dialog, the loop's waits, the reader's next read.
  Runtime::LinkedStopSource Cancellation;
  // Message and Oversized frames only: the end of the input completes the queue instead.
  Runtime::AsyncQueue<Frame> Frames;
};

void ReadFramesAsync(Runtime::IByteReader& input, RunState& state) noexcept {
  const std::stop_token token = state.Cancellation.Token();
  try {
    for (;;) {
      Frame frame = Framing::ReadAsync(&input, token, Framing::MaxIncomingMessageBytes);
      if (frame.Kind() == FrameKind::EndOfStream) {
        break;
      }
      state.Frames.Put(std::move(frame), token);
    }
  } catch (const Runtime::OperationCanceledException&) {
    // The run is over; nothing more to read.
  } catch (const Runtime::ObjectDisposedException&) {
    // The input went away under a reader that outlived the run.
  } catch (const Runtime::IOException&) {
    // A broken input ends the connection like its end does.
  } catch (...) {
    // Nobody waits for the reader, so there is no one to hand any other failure to; it is
    // released here, after the same shut-down below.
  }
  // Completed first, so that a loop waiting for a frame sees the end of the input as such
  // rather than as a cancellation.
  state.Frames.Complete();
  state.Cancellation.CancelAndWait();
}

PendingRequest StartRequest(const Frame& frame, const std::shared_ptr<KovraCommandProcessor>& processor,
                            std::stop_token token) {
  if (frame.Kind() == FrameKind::Oversized) {
    return PendingRequest::FromResult(KovraCommandProcessor::ErrorPayload(
        Protocol::ErrorCodes::InvalidArgument,
        fmt::format("Message exceeds the {}-byte limit.", Framing::MaxIncomingMessageBytes)));
  }
  // The request may be abandoned and outlive the run, so it owns the processor and the payload.
  return PendingRequest::Run([processor, frame, token = std::move(token)] {
    return processor->HandleAsync(frame.Payload(), token);
  });
}

// The response of a completed request. The processor answers its own failures, so a failure
// that escapes it is a fault of ours: logged and answered generically. A cancellation is
// never answered; it ends the run.
Payload TakeResponse(const PendingRequest& request, const KovraCommandProcessor& processor) {
  try {
    return request.Get();
  } catch (const Runtime::OperationCanceledException&) {
    throw;
  } catch (...) {
    const Runtime::ErrorDescription error = Runtime::Describe(std::current_exception());
    processor.Log(fmt::format("unexpected {} in the host loop: {}", error.TypeName, error.Message));
    return KovraCommandProcessor::ErrorPayload(Protocol::ErrorCodes::InvalidArgument,
                                               fmt::format("Unexpected helper error ({}).", error.TypeName));
  }
}

// Returns when the input has ended between requests, or at once when the token stops while
// a request runs; that request is then left unfinished in `pending`.
void ServeRequests(RunState& state, Runtime::IByteWriter& output,
                   const std::shared_ptr<KovraCommandProcessor>& processor, std::optional<PendingRequest>& pending) {
  const std::stop_token token = state.Cancellation.Token();
  Framing::WriteAsync(&output, KovraCommandProcessor::StatusPayload(), token);

  while (const std::optional<Frame> frame = state.Frames.Take(token)) {
    pending = StartRequest(*frame, processor, token);
    if (!pending->Wait(token)) {
      return;
    }
    Payload response = TakeResponse(*pending, *processor);
    pending.reset();

    if (response.size() > static_cast<std::size_t>(Framing::MaxOutgoingMessageBytes)) {
      response = KovraCommandProcessor::ErrorPayload(
          Protocol::ErrorCodes::InvalidArgument,
          fmt::format("Response exceeds the {}-byte limit.", Framing::MaxOutgoingMessageBytes));
    }
    Framing::WriteAsync(&output, response, token);
  }
}

// A cancellation is the normal end only when the run's own token caused it; anything else
// cancelling us is a fault. An I/O error is the browser closing our output.
bool IsQuietEnd(const std::exception_ptr& failure, bool runCancelled) {
  try {
    std::rethrow_exception(failure);
  } catch (const Runtime::OperationCanceledException&) {
    return runCancelled;
  } catch (const Runtime::IOException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The session's certificates are released as soon as no request can use them any more, but
// never under a request that still runs.
void DisposeWhenUnused(const std::shared_ptr<KovraCommandProcessor>& processor,
                       const std::optional<PendingRequest>& pending) {
  if (!pending || pending->IsCompleted()) {
    processor->Dispose();
    return;
  }
  pending->OnCompleted([processor](const PendingRequest&) { processor->Dispose(); });
}

}  // namespace

NativeMessagingHost::NativeMessagingHost(std::shared_ptr<Runtime::IByteReader> input,
                                         std::shared_ptr<Runtime::IByteWriter> output,
                                         std::shared_ptr<KovraCommandProcessor> processor)
    : input_(std::move(input)), output_(std::move(output)), processor_(std::move(processor)) {
  if (!input_) {
    throw Runtime::ArgumentNullException("input");
  }
  if (!output_) {
    throw Runtime::ArgumentNullException("output");
  }
  if (!processor_) {
    throw Runtime::ArgumentNullException("processor");
  }
}

void NativeMessagingHost::RunAsync(std::stop_token cancellation) {
  const auto state = std::make_shared<RunState>(std::move(cancellation));
  // Detached: a read blocked on standard input cannot be interrupted, and the process may
  // end while it is still blocked. It owns what it touches.
  std::thread([input = input_, state] { ReadFramesAsync(*input, *state); }).detach();

  std::optional<PendingRequest> pending;
  std::exception_ptr failure;
  try {
    ServeRequests(*state, *output_, processor_, pending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && IsQuietEnd(failure, state->Cancellation.IsCancellationRequested())) {
    failure = nullptr;
  }

  // Ends a dialog still open for an abandoned request, and the reader's next read.
  state->Cancellation.CancelAndWait();
  DisposeWhenUnused(processor_, pending);

  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace Zentravo::Kovra::Core::Host
