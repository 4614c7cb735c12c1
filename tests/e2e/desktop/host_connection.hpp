#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

// The built program as a browser host, spoken to the way a browser does: native-messaging
// frames (a 32-bit little-endian length, then UTF-8 JSON) over its standard input and output.
class HostConnection {
 public:
  // Starts `binary` with `arguments` and exactly `environment`; its standard error is
  // appended to `errorFile`.
  HostConnection(const std::string& binary, const std::vector<std::string>& arguments,
                 std::vector<std::string> environment, const std::filesystem::path& errorFile);

  void Send(std::string_view json);
  // The payload of the next frame; std::runtime_error when the output ends first or no
  // frame comes within the guard.
  [[nodiscard]] std::string Receive();
  // Whether the output ends (the host closed it or exited) within the guard, no frame first.
  [[nodiscard]] bool OutputEnds();

  // The browser's way of ending the connection.
  void CloseInput() noexcept { process_.CloseInput(); }
  // The exit code, or nothing when the host is still running after the guard.
  [[nodiscard]] std::optional<int> WaitForExit() { return process_.WaitForExit(Guard); }

 private:
  DesktopProcess process_;
};

}  // namespace Zentravo::Kovra::Tests::Desktop
