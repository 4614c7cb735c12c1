#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/unique_fd.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

// Where the test extension reports what the host told it: a one-request-at-a-time HTTP
// listener on 127.0.0.1, on a port the system picks.
class ReportServer {
 public:
  ReportServer();

  // "http://127.0.0.1:PORT/"
  [[nodiscard]] std::string Url() const;

  // Answers requests until one POSTs a body and yields that body; std::runtime_error when
  // none comes within the guard.
  [[nodiscard]] std::string WaitForReport();

 private:
  Core::Runtime::UniqueFd listener_;
  std::uint16_t port_ = 0;
};

}  // namespace Zentravo::Kovra::Tests::Desktop
