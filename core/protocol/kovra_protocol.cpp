/*
 * Derives the program's version text from the build settings, once, on first use.
 */
#include "core/protocol/kovra_protocol.hpp"

#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Core::Protocol {

std::string KovraProtocol::VersionFrom(std::string_view informationalVersion) {
  if (informationalVersion.empty()) {
    return "0.0.0";
  }
  // "1.4.2+abc" gives "1.4.2"; without a "+", find returns npos and substr keeps the whole text.
  return std::string(informationalVersion.substr(0, informationalVersion.find('+')));
}

const std::string& KovraProtocol::Version() {
  static const std::string version = VersionFrom(BuildSettings::Version);
  return version;
}

}  // namespace Zentravo::Kovra::Core::Protocol
