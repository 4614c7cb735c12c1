#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/registration/target_os.hpp"

namespace Zentravo::Kovra::Registration {

// Where the macOS and Linux packages put the program, and the uninstall script of the
// macOS package (which, unlike .deb and .rpm, has no uninstaller of its own).
class PackageLayout {
 public:
  PackageLayout() = delete;

  // ArgumentException naming "os" for anything but MacOs and Linux.
  [[nodiscard]] static std::string InstallDir(TargetOs os, bool development);
  [[nodiscard]] static std::string InstalledProgramPath(TargetOs os, bool development);

  // A /bin/sh script, run as root, that deletes the given manifests and the install
  // directory and makes the system forget the package.
  [[nodiscard]] static std::string BuildMacUninstallScript(std::span<const std::string> manifestPaths);

  // The value as one single-quoted shell word. ArgumentException naming "value" when it
  // holds an apostrophe, which a single-quoted word cannot carry.
  [[nodiscard]] static std::string ShellQuote(std::string_view value);
};

}  // namespace Zentravo::Kovra::Registration
