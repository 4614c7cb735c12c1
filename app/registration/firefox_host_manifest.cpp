/*
 * Holds the fields of one Firefox manifest, moved in exactly as given, and renders them as record
 * text.
 */
#include "app/registration/firefox_host_manifest.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

// The list holds extension ids as they are, where the Chromium manifest holds origins built from
// ids; no check is made on either list here.
FirefoxHostManifest::FirefoxHostManifest(std::string name, std::string description, std::string path, std::string type,
                                         std::vector<std::string> allowedExtensions)
    : name_(std::move(name)),
      description_(std::move(description)),
      path_(std::move(path)),
      type_(std::move(type)),
      allowedExtensions_(std::move(allowedExtensions)) {}

std::string FirefoxHostManifest::ToString() const {
  return Core::Runtime::RecordText("FirefoxHostManifest")
      .Add("Name", name_)
      .Add("Description", description_)
      .Add("Path", path_)
      .Add("Type", type_)
      .Add("AllowedExtensions", allowedExtensions_)
      .Text();
}

}  // namespace Zentravo::Kovra::Registration
