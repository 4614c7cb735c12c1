/*
 * Pairs a destination path with its text, both moved in unchecked, and renders the two, the full
 * JSON included, as record text.
 */
#include "app/registration/manifest_file.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

ManifestFile::ManifestFile(std::string path, std::string json) : path_(std::move(path)), json_(std::move(json)) {}

std::string ManifestFile::ToString() const {
  return Core::Runtime::RecordText("ManifestFile").Add("Path", path_).Add("Json", json_).Text();
}

}  // namespace Zentravo::Kovra::Registration
