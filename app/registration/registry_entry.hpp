#pragma once

#include <string>

namespace Zentravo::Kovra::Registration {

// A registry key under the current user's hive and the manifest file its unnamed value
// points to.
class RegistryEntry {
 public:
  RegistryEntry(std::string keyPath, std::string manifestPath);

  [[nodiscard]] const std::string& KeyPath() const noexcept { return keyPath_; }
  [[nodiscard]] const std::string& ManifestPath() const noexcept { return manifestPath_; }

  [[nodiscard]] bool operator==(const RegistryEntry&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string keyPath_;
  std::string manifestPath_;
};

}  // namespace Zentravo::Kovra::Registration
