/*
 * Pairs a registry key path with a manifest path, both moved in at construction, and prints the
 * pair for messages or comparison by eye.
 */
#include "app/registration/registry_entry.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

RegistryEntry::RegistryEntry(std::string keyPath, std::string manifestPath)
    : keyPath_(std::move(keyPath)), manifestPath_(std::move(manifestPath)) {}

std::string RegistryEntry::ToString() const {
  return Core::Runtime::RecordText("RegistryEntry").Add("KeyPath", keyPath_).Add("ManifestPath", manifestPath_).Text();
}

}  // namespace Zentravo::Kovra::Registration
