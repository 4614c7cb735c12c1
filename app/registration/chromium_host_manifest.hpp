#pragma once

#include <string>
#include <vector>

namespace Zentravo::Kovra::Registration {

// The native-messaging host manifest of the Chromium-family browsers (Chrome, Chromium, Edge).
class ChromiumHostManifest {
 public:
  ChromiumHostManifest(std::string name, std::string description, std::string path, std::string type,
                       std::vector<std::string> allowedOrigins);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] const std::string& Description() const noexcept { return description_; }
  // The executable the browser starts.
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  [[nodiscard]] const std::string& Type() const noexcept { return type_; }
  // The "chrome-extension://<id>/" origins allowed to talk to the host.
  [[nodiscard]] const std::vector<std::string>& AllowedOrigins() const noexcept { return allowedOrigins_; }

  [[nodiscard]] bool operator==(const ChromiumHostManifest&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string name_;
  std::string description_;
  std::string path_;
  std::string type_;
  std::vector<std::string> allowedOrigins_;
};

}  // namespace Zentravo::Kovra::Registration
