#pragma once

#include <string>

namespace Zentravo::Kovra::Registration {

// One file of a package's staging folder: its path relative to that folder and its text.
class PackagingFile {
 public:
  PackagingFile(std::string relativePath, std::string text);

  [[nodiscard]] const std::string& RelativePath() const noexcept { return relativePath_; }
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }

  [[nodiscard]] bool operator==(const PackagingFile&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string relativePath_;
  std::string text_;
};

}  // namespace Zentravo::Kovra::Registration
