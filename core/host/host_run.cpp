#include "core/host/host_run.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "core/host/kovra_command_processor.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/thread_pool.hpp"

namespace Zentravo::Kovra::Core::Host {

namespace {

using Protocol::Frame;
using Protocol::FrameKind;
namespace Framing = Protocol::NativeMessageFraming;

// The processor answers its own failures, so a failure that escapes it is a fault of ours:
// logged and answered generically. A cancellation is never answered; it ends the handling.
std::vector<std::uint8_t> AnswerEscapedFailure(const std::exception_ptr& failure,
                                               const KovraCommandProcessor& processor) {
  try {
    std::rethrow_exception(failure);
  } catch (const Runtime::OperationCanceledException&) {
    throw;
  } catch (...) {
    const Runtime::ErrorDescription error = Runtime::Describe(std::current_exception());
    processor.Log(fmt::format("unexpected {} in the host loop: {}", error.TypeName, error.Message));
    return KovraCommandProcessor::ErrorPayload(Protocol::ErrorCodes::InvalidArgument,
                                               fmt::format("Unexpected helper error ({}).", error.TypeName));
  }
}

}  // namespace

HostRun::HostRun(std::shared_ptr<Runtime::IByteReader> input, std::weak_ptr<Runtime::IByteWriter> output,
                 std::weak_ptr<KovraCommandProcessor> processor, std::stop_token caller)
    : input_(std::move(input)),
      output_(std::move(output)),
      processor_(std::move(processor)),
      cancellation_(std::move(caller)) {}

void HostRun::Start(bool firstFrameHere) {
  std::optional<Frame> first;
  if (firstFrameHere) {
    first = ReadFrame(Token());
    if (!first) {
      {
        const std::lock_guard lock(mutex_);
        EndInputLocked();
      }
      cancellation_.CancelAndWait();
      return;
    }
  }
  // This thread keeps the reading until both threads are there, so that nothing read by them
  // overtakes the first frame, and nothing is answered by a run that cannot start.
  {
    const std::lock_guard lock(mutex_);
    reading_ = true;
  }
  PostWorker();
  try {
    PostWorker();
  } catch (...) {
    EndHandling(std::current_exception());
    return;
  }
  const std::lock_guard lock(mutex_);
  if (first) {
    frames_.push_back(std::move(*first));
  }
  reading_ = false;
  workChanged_.notify_all();
}

void HostRun::PostWorker() {
  Runtime::ThreadPool::Shared().Post([self = shared_from_this()] { self->Work(); });
}

void HostRun::Work() noexcept {
  const std::stop_token token = Token();
  std::unique_lock lock(mutex_);
  for (;;) {
    workChanged_.wait(lock,
                      [this] { return handlingEnded_ || inputEnded_ || !reading_ || (!serving_ && !frames_.empty()); });
    if (handlingEnded_) {
      return;
    }
    if (!serving_ && !frames_.empty()) {
      if (!ServeTurn(lock, false)) {
        return;
      }
      continue;
    }
    if (inputEnded_) {
      // Nothing is left to read, and whatever is queued is the other thread's to answer.
      return;
    }
    // The wait's condition leaves only this: nobody reads, so this thread does.
    reading_ = true;
    lock.unlock();
    std::optional<Frame> frame = ReadFrame(token);
    lock.lock();
    reading_ = false;
    // Queuing observes the token like every step of the run: nothing is queued once it is over.
    if (!frame || token.stop_requested() || handlingEnded_) {
      EndInputLocked();
      lock.unlock();
      cancellation_.CancelAndWait();
      return;
    }
    frames_.push_back(std::move(*frame));
    // While the other thread answers, it takes this frame in its turn and this one reads on.
    // Otherwise this one answers at once what it has read, and the other one reads on.
    if (!serving_ && !ServeTurn(lock, true)) {
      return;
    }
  }
}

bool HostRun::ServeTurn(std::unique_lock<std::mutex>& lock, bool wakeTheOther) noexcept {
  // There while the caller waits for the run, which is whenever a frame can be answered.
  std::shared_ptr<KovraCommandProcessor> processor = processor_.lock();
  if (!processor) {
    return false;
  }
  serving_ = true;
  lock.unlock();
  // After the unlock, so that the other thread finds the lock free when it wakes.
  if (wakeTheOther) {
    workChanged_.notify_all();
  }
  const bool goOn = Serve(*processor);
  // Let go before waiting again, and outside the lock: after an abandoned request this may be
  // the processor's end.
  processor.reset();
  if (goOn) {
    lock.lock();
  }
  return goOn;
}

std::optional<Frame> HostRun::ReadFrame(const std::stop_token& token) noexcept {
  try {
    Frame frame = Framing::ReadAsync(*input_, token, Framing::MaxIncomingMessageBytes);
    if (frame.Kind() != FrameKind::EndOfStream) {
      return frame;
    }
  } catch (const Runtime::OperationCanceledException&) {
    // The run is over; nothing more to read.
  } catch (const Runtime::ObjectDisposedException&) {
    // The input went away under a reader that outlived the run.
  } catch (const Runtime::IOException&) {
    // A broken input ends the connection like its end does.
  } catch (...) {
    // Nobody waits for the reading, so there is no one to hand any other failure to; it is
    // released here, and the input counts as ended.
  }
  return std::nullopt;
}

void HostRun::EndInputLocked() noexcept {
  inputEnded_ = true;
  // Frames are queued only while one is answered, so with nothing answered nothing is left:
  // the normal end, seen as such rather than as a cancellation.
  if (!serving_) {
    handlingEnded_ = true;
    endChanged_.notify_all();
  }
  workChanged_.notify_all();
}

bool HostRun::Serve(KovraCommandProcessor& processor) noexcept {
  const std::stop_token token = Token();
  try {
    while (const std::optional<Frame> frame = NextFrame(token)) {
      const std::optional<Payload> response = Respond(*frame, processor, token);
      if (!response) {
        return false;
      }
      // Held only while writing: a request abandoned later must not keep the output open.
      const std::shared_ptr<Runtime::IByteWriter> output = output_.lock();
      if (!output) {
        throw Runtime::ObjectDisposedException("The output has gone.");
      }
      Framing::WriteAsync(*output, *response, token);
    }
  } catch (...) {
    EndHandling(std::current_exception());
    return false;
  }
  return true;
}

std::optional<Frame> HostRun::NextFrame(const std::stop_token& token) {
  const std::lock_guard lock(mutex_);
  if (frames_.empty()) {
    serving_ = false;
    if (inputEnded_) {
      handlingEnded_ = true;
      workChanged_.notify_all();
    }
    // The caller waits for this only once the run is over.
    if (handlingEnded_ || token.stop_requested()) {
      endChanged_.notify_all();
    }
    return std::nullopt;
  }
  if (token.stop_requested()) {
    throw Runtime::OperationCanceledException("The operation was canceled.");
  }
  Frame frame = std::move(frames_.front());
  frames_.pop_front();
  inRequest_ = frame.Kind() == FrameKind::Message;
  return frame;
}

std::optional<HostRun::Payload> HostRun::Respond(const Frame& frame, KovraCommandProcessor& processor,
                                                 const std::stop_token& token) {
  if (frame.Kind() == FrameKind::Oversized) {
    return KovraCommandProcessor::ErrorPayload(
        Protocol::ErrorCodes::InvalidArgument,
        fmt::format("Message exceeds the {}-byte limit.", Framing::MaxIncomingMessageBytes));
  }
  Payload response;
  std::exception_ptr failure;
  try {
    response = processor.HandleAsync(frame.Payload(), token);
  } catch (...) {
    failure = std::current_exception();
  }
  bool abandoned = false;
  {
    const std::lock_guard lock(mutex_);
    inRequest_ = false;
    abandoned = abandoned_;
  }
  if (abandoned) {
    // Nobody waits for this answer any more, and this request was the processor's last user.
    processor.Dispose();
    return std::nullopt;
  }
  if (failure) {
    response = AnswerEscapedFailure(failure, processor);
  }
  if (response.size() > static_cast<std::size_t>(Framing::MaxOutgoingMessageBytes)) {
    response = KovraCommandProcessor::ErrorPayload(
        Protocol::ErrorCodes::InvalidArgument,
        fmt::format("Response exceeds the {}-byte limit.", Framing::MaxOutgoingMessageBytes));
  }
  return response;
}

void HostRun::EndHandling(std::exception_ptr failure) noexcept {
  const std::lock_guard lock(mutex_);
  serving_ = false;
  handlingEnded_ = true;
  handlingFailure_ = std::move(failure);
  workChanged_.notify_all();
  endChanged_.notify_all();
}

HostRun::Outcome HostRun::WaitForEnd() {
  const std::stop_token token = Token();
  // Declared before the lock, so that it goes after it: its release waits for a wake-up that
  // runs on another thread, and that one needs the lock.
  const std::stop_callback wake(token, [this] {
    const std::lock_guard lock(mutex_);
    endChanged_.notify_all();
  });
  std::unique_lock lock(mutex_);
  endChanged_.wait(lock, [&] { return handlingEnded_ || (token.stop_requested() && (!serving_ || inRequest_)); });
  if (handlingEnded_) {
    return {handlingFailure_, false};
  }
  if (inRequest_) {
    abandoned_ = true;
    return {nullptr, true};
  }
  // Stopped while nothing was being answered: nothing will be from now on.
  handlingEnded_ = true;
  workChanged_.notify_all();
  return {nullptr, false};
}

}  // namespace Zentravo::Kovra::Core::Host
