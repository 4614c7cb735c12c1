#pragma once

#include <string>

#include "app/registration/chromium_host_manifest.hpp"
#include "app/registration/firefox_host_manifest.hpp"

namespace Zentravo::Kovra::Registration {

// The JSON form of the host manifests, written only. The member names and their order are
// fixed here ("name", "description", "path", "type", then "allowed_origins" or
// "allowed_extensions"); the text is indented by two spaces, pure ASCII, and has no line
// feed after its closing brace, so the bytes of every manifest file are decided here.
class RegistrationJsonContext {
 public:
  RegistrationJsonContext() = delete;

  [[nodiscard]] static std::string Write(const ChromiumHostManifest& manifest);
  [[nodiscard]] static std::string Write(const FirefoxHostManifest& manifest);
};

}  // namespace Zentravo::Kovra::Registration
