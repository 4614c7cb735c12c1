#pragma once

#include <string>
#include <vector>

#include "app/registration/manifest_file.hpp"
#include "app/registration/registry_entry.hpp"

namespace Zentravo::Kovra::Registration {

// Everything one user's registration consists of. The registry entries exist for Windows
// only; nothing in this program writes them, they document what the MSI registers.
class RegistrationPlan {
 public:
  RegistrationPlan(std::vector<ManifestFile> files, std::vector<RegistryEntry> registryEntries);

  [[nodiscard]] const std::vector<ManifestFile>& Files() const noexcept { return files_; }
  [[nodiscard]] const std::vector<RegistryEntry>& RegistryEntries() const noexcept { return registryEntries_; }

  [[nodiscard]] bool operator==(const RegistrationPlan&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::vector<ManifestFile> files_;
  std::vector<RegistryEntry> registryEntries_;
};

}  // namespace Zentravo::Kovra::Registration
