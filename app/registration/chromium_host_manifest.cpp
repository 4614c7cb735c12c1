/*
 * Holds the fields of one Chromium manifest, moved in exactly as given, and renders them as record
 * text.
 */
#include "app/registration/chromium_host_manifest.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

// Nothing is checked here, so ids and path must be checked by the caller, as
// NativeHostRegistration::ChromiumManifestJson does before it builds one.
ChromiumHostManifest::ChromiumHostManifest(std::string name, std::string description, std::string path,
                                           std::string type, std::vector<std::string> allowedOrigins)
    : name_(std::move(name)),
      description_(std::move(description)),
      path_(std::move(path)),
      type_(std::move(type)),
      allowedOrigins_(std::move(allowedOrigins)) {}

std::string ChromiumHostManifest::ToString() const {
  return Core::Runtime::RecordText("ChromiumHostManifest")
      .Add("Name", name_)
      .Add("Description", description_)
      .Add("Path", path_)
      .Add("Type", type_)
      .Add("AllowedOrigins", allowedOrigins_)
      .Text();
}

}  // namespace Zentravo::Kovra::Registration
