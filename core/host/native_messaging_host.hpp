#pragma once

#include <memory>
#include <stop_token>

#include "core/runtime/byte_stream.hpp"

namespace Zentravo::Kovra::Core::Host {

class KovraCommandProcessor;

// Runs one browser connection: announces the host with a status message, hands the request
// frames of the input to the processor one at a time and in order, writes each response as
// one frame, and shuts down when the input ends.
//
// Reading and answering run on threads of the shared pool, reused from request to request and
// from run to run, while the caller's thread waits for the end. The input goes on being read
// while a request is handled. A read blocked on standard input cannot be interrupted, so the
// reading owns the stream and the state it shares with the answering, and may outlive RunAsync
// and the host.
class NativeMessagingHost {
 public:
  // Raises ArgumentNullException naming "input", "output" or "processor", checked in that order.
  NativeMessagingHost(std::shared_ptr<Runtime::IByteReader> input, std::shared_ptr<Runtime::IByteWriter> output,
                      std::shared_ptr<KovraCommandProcessor> processor);

  NativeMessagingHost(const NativeMessagingHost&) = delete;
  NativeMessagingHost& operator=(const NativeMessagingHost&) = delete;
  ~NativeMessagingHost() = default;

  // Runs the connection until the input ends, the output fails or `cancellation` is stopped,
  // and returns normally in all these cases. Throws only errors nothing here expects (a
  // cancellation not caused by the end of the run is one), after the same shut-down.
  // When it returns the processor has been disposed, or will be as soon as a request that
  // was abandoned at the end has returned. One run per host.
  void RunAsync(std::stop_token cancellation);

 private:
  std::shared_ptr<Runtime::IByteReader> input_;
  std::shared_ptr<Runtime::IByteWriter> output_;
  std::shared_ptr<KovraCommandProcessor> processor_;
};

}  // namespace Zentravo::Kovra::Core::Host
