#include "core/host/native_messaging_host.hpp"

#include <exception>
#include <utility>

#include "core/host/host_run.hpp"
#include "core/host/kovra_command_processor.hpp"
#include "core/protocol/native_message_framing.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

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
  // Until a request comes, only the input's end can end a run whose caller never stops it.
  const bool firstFrameHere = !cancellation.stop_possible();
  // The host keeps the output and the processor while the run lasts; the run only refers to them.
  const auto run = std::make_shared<HostRun>(input_, output_, processor_, std::move(cancellation));

  HostRun::Outcome outcome;
  try {
    // Before anything is read, so that the browser has it without waiting for a thread. Had
    // the input already ended, nothing would have stopped the token yet either.
    Protocol::NativeMessageFraming::WriteAsync(*output_, KovraCommandProcessor::StatusPayload(), run->Token());
    run->Start(firstFrameHere);
    outcome = run->WaitForEnd();
  } catch (...) {
    outcome.Failure = std::current_exception();
  }
  if (outcome.Failure && IsQuietEnd(outcome.Failure, run->Cancellation().IsCancellationRequested())) {
    outcome.Failure = nullptr;
  }

  // Ends a dialog still open for an abandoned request, and the reading's next read.
  run->Cancellation().CancelAndWait();
  // The session's certificates are released as soon as no request can use them any more, but
  // never under a request that still runs: an abandoned one disposes them when it returns.
  if (!outcome.RequestAbandoned) {
    processor_->Dispose();
  }

  if (outcome.Failure) {
    std::rethrow_exception(outcome.Failure);
  }
}

}  // namespace Zentravo::Kovra::Core::Host
