#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/build_info.hpp"
#include "app/cli/console/text_writer.hpp"
#include "app/registration/packaging_file.hpp"
#include "app/registration/target_os.hpp"

namespace Zentravo::Kovra::Cli {

// "manifests": writes the browser registration that the packages carry into a staging
// folder: for the MSI the two manifests and the WiX sources, for .deb/.rpm and .pkg the
// system-wide manifests under their final paths (and the macOS uninstall script).
class ManifestsCommand {
 public:
  ManifestsCommand() = delete;

  // `args` follow the command word; one line per written file goes to `out`. Yields 0;
  // every failure is an exception for the dispatcher.
  static int Run(const std::vector<std::string>& args, TextWriter& out);
  // The same with the store identifiers taken from `metadata`.
  static int Run(const std::vector<std::string>& args, TextWriter& out, BuildInfo::Metadata metadata);

  // The files of the MacOs or Linux package, paths relative to the staging root, every
  // manifest naming the installed program.
  [[nodiscard]] static std::vector<Registration::PackagingFile> SystemLayoutFiles(
      Registration::TargetOs os, std::span<const std::string> chromiumExtensionIds,
      std::span<const std::string> firefoxExtensionIds);
};

}  // namespace Zentravo::Kovra::Cli
