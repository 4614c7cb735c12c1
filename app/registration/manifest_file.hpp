#pragma once

#include <string>

namespace Zentravo::Kovra::Registration {

// Where one host manifest goes and its complete JSON text.
class ManifestFile {
 public:
  ManifestFile(std::string path, std::string json);

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  [[nodiscard]] const std::string& Json() const noexcept { return json_; }

  [[nodiscard]] bool operator==(const ManifestFile&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string path_;
  std::string json_;
};

}  // namespace Zentravo::Kovra::Registration
