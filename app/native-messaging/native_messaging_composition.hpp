#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/host/native_messaging_host.hpp"
#include "core/runtime/byte_stream.hpp"

namespace Zentravo::Kovra::NativeMessaging {

// Builds the browser host out of the core's parts and runs it over standard input and output.
class NativeMessagingComposition {
 public:
  NativeMessagingComposition() = delete;

  // A host that admits exactly the production origins, asks through zenity when it is on the
  // PATH (otherwise through prompts that say no dialog is available), offers the system
  // store's certificates and uses the default options.
  [[nodiscard]] static std::unique_ptr<Core::Host::NativeMessagingHost> Compose(
      const std::vector<std::string>& args, std::shared_ptr<Core::Runtime::IByteReader> input,
      std::shared_ptr<Core::Runtime::IByteWriter> output);

  // Runs the host over the raw standard streams and then ends the process with status 0 at
  // once, without waiting for the reader still blocked on standard input, a dialog or a
  // deferred disposal. Returns 2 only when the host cannot be composed, after writing
  // "zentravo-kovra: " and the reason to standard error.
  [[nodiscard]] static int RunAsync(const std::vector<std::string>& args);
};

}  // namespace Zentravo::Kovra::NativeMessaging
