#pragma once

#include <string>
#include <vector>

namespace Zentravo::Kovra::Registration {

// The native-messaging host manifest of the Chromium-family browsers (Chrome, Chromium, Edge).
struct ChromiumHostManifest {
  std::string Name;
  std::string Description;
  // The executable the browser starts.
  std::string Path;
  std::string Type;
  // The "chrome-extension://<id>/" origins allowed to talk to the host.
  std::vector<std::string> AllowedOrigins;

  [[nodiscard]] bool operator==(const ChromiumHostManifest&) const = default;
  [[nodiscard]] std::string ToString() const;
};

}  // namespace Zentravo::Kovra::Registration
