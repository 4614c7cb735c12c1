#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/protocol/native_message_framing.hpp"
#include "core/runtime/byte_stream.hpp"
#include "core/runtime/linked_stop_source.hpp"

namespace Zentravo::Kovra::Core::Host {

class KovraCommandProcessor;

// The reading and the request handling of one run of NativeMessagingHost, and what the
// caller's thread waits on while they go on.
//
// Two threads of the shared pool take turns at them for the whole run. Whichever is free
// reads the next frame; the one that has read a frame while no request is being handled
// answers it itself at once, then every frame queued behind it, one at a time and in order,
// each response written before the next frame is taken, while the other one reads on. So a
// request starts no thread and waits for no thread to wake up, and the end of the input is
// still noticed at once during a request that never returns.
//
// The run owns only the input and this state: a read blocked on standard input may outlive
// the run by far, and must keep neither the processor nor the output alive. The caller owns
// those while the run lasts; a request abandoned at the end keeps the processor, which it
// disposes when it returns, and nothing else.
class HostRun : public std::enable_shared_from_this<HostRun> {
 public:
  struct Outcome {
    // Why the handling ended, when it failed; it may be a cancellation or an I/O error that
    // is only the end of the run.
    std::exception_ptr Failure;
    // The run ended while a request was being handled. That request is never answered, and
    // the thread that runs it disposes the processor when it returns.
    bool RequestAbandoned = false;
  };

  HostRun(std::shared_ptr<Runtime::IByteReader> input, std::weak_ptr<Runtime::IByteWriter> output,
          std::weak_ptr<KovraCommandProcessor> processor, std::stop_token caller);

  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;
  ~HostRun() = default;

  // Stopped by the end of the input, by the caller's token or by the end of the run. Given to
  // every read, write and request, it also ends a dialog still open.
  [[nodiscard]] std::stop_token Token() const noexcept { return cancellation_.Token(); }
  [[nodiscard]] Runtime::LinkedStopSource& Cancellation() noexcept { return cancellation_; }

  // Starts the run's two threads. Throws std::system_error when not even one can be started;
  // when only the second cannot, the run ends with that failure.
  //
  // With `firstFrameHere`, the calling thread first reads the first frame itself, and the
  // threads are started only once there is a request: a browser that only wants to see the
  // status message costs no thread at all. That read may block for good, so the caller asks
  // for it only when nothing but the input can end the run before a request does: a caller's
  // token that can never stop, and the status message already written.
  void Start(bool firstFrameHere);

  // Blocks until the handling has ended (the input ended with nothing left to answer, a write
  // failed, a request failed unexpectedly, the run could not start), or until the token is
  // stopped while no request is being handled, or while one is; that request is then
  // abandoned.
  [[nodiscard]] Outcome WaitForEnd();

 private:
  using Payload = std::vector<std::uint8_t>;

  void PostWorker();
  // The body of each of the two threads: reads, answers or waits until the run needs neither.
  void Work() noexcept;
  // The next frame, or none when the input is over, whatever ended it.
  [[nodiscard]] std::optional<Protocol::Frame> ReadFrame(const std::stop_token& token) noexcept;
  // Notes that no further frame will come; with nothing being answered, the handling is over.
  void EndInputLocked() noexcept;

  // Takes the answering under `lock` and answers the queue until it is empty, then holds the
  // lock again; false when the handling has ended or the request was abandoned, and this
  // thread is to leave.
  [[nodiscard]] bool ServeTurn(std::unique_lock<std::mutex>& lock, bool wakeTheOther) noexcept;
  // Answers the queue until it is empty; false when the handling has ended or the request was
  // abandoned.
  [[nodiscard]] bool Serve(KovraCommandProcessor& processor) noexcept;
  // The next frame to answer; none when the queue is empty and this turn of answering is over.
  [[nodiscard]] std::optional<Protocol::Frame> NextFrame(const std::stop_token& token);
  // The response to a frame; none when the run was abandoned while the request ran.
  [[nodiscard]] std::optional<Payload> Respond(const Protocol::Frame& frame, KovraCommandProcessor& processor,
                                               const std::stop_token& token);
  void EndHandling(std::exception_ptr failure) noexcept;

  std::shared_ptr<Runtime::IByteReader> input_;
  std::weak_ptr<Runtime::IByteWriter> output_;
  std::weak_ptr<KovraCommandProcessor> processor_;
  Runtime::LinkedStopSource cancellation_;

  std::mutex mutex_;
  // The two threads wait on the first, the caller on the second: a request wakes only the
  // thread that is to read on.
  std::condition_variable workChanged_;
  std::condition_variable endChanged_;
  // Message and Oversized frames only, queued while a request is being handled.
  std::deque<Protocol::Frame> frames_;
  // A thread reads the input; only one ever does at a time.
  bool reading_ = false;
  // No further frame will be queued.
  bool inputEnded_ = false;
  // A thread answers the queue: a request, its response, or taking the next frame.
  bool serving_ = false;
  // The processor is handling a request.
  bool inRequest_ = false;
  // No frame is answered any more; handlingFailure_ tells why, when it failed.
  bool handlingEnded_ = false;
  std::exception_ptr handlingFailure_;
  // The caller has left while a request ran.
  bool abandoned_ = false;
};

}  // namespace Zentravo::Kovra::Core::Host
