#pragma once

#include <string>
#include <vector>

namespace Zentravo::Kovra::Registration {

// The native-messaging host manifest of Firefox.
struct FirefoxHostManifest {
  std::string Name;
  std::string Description;
  // The executable the browser starts.
  std::string Path;
  std::string Type;
  // The add-on ids allowed to talk to the host.
  std::vector<std::string> AllowedExtensions;

  [[nodiscard]] bool operator==(const FirefoxHostManifest&) const = default;
  [[nodiscard]] std::string ToString() const;
};

}  // namespace Zentravo::Kovra::Registration
