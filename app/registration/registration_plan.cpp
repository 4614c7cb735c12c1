/*
 * Keeps the manifest files and registry entries of a registration together as one value, moved in
 * at construction and printable through RecordText, files first.
 */
#include "app/registration/registration_plan.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

RegistrationPlan::RegistrationPlan(std::vector<ManifestFile> files, std::vector<RegistryEntry> registryEntries)
    : files_(std::move(files)), registryEntries_(std::move(registryEntries)) {}

std::string RegistrationPlan::ToString() const {
  return Core::Runtime::RecordText("RegistrationPlan")
      .Add("Files", files_)
      .Add("RegistryEntries", registryEntries_)
      .Text();
}

}  // namespace Zentravo::Kovra::Registration
