#pragma once

#include <string>
#include <string_view>

#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Core::Protocol {

// The constants of the browser protocol.
class KovraProtocol {
 public:
  KovraProtocol() = delete;

  // The build's informational version, cut before its first "+"; "0.0.0" when the build sets none.
  static const std::string& Version();

  // The program's name, as its executable, its diagnostics and its user agent give it.
  static constexpr std::string_view ProgramName = "zentravo-kovra";

  static constexpr std::string_view ProtocolId = "zentravo-kovra/1";
  static_assert(ProtocolId.starts_with(ProgramName));

  static constexpr Runtime::TimeSpan DefaultInteractionTimeout = std::chrono::minutes(2);

  // The rule behind Version(), exposed so that it can be checked against other build texts.
  static std::string VersionFrom(std::string_view informationalVersion);
};

}  // namespace Zentravo::Kovra::Core::Protocol
