#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/build_info.hpp"
#include "app/cli/console/text_writer.hpp"

namespace Zentravo::Kovra::Cli {

// "install" and "uninstall": write or delete the current user's host manifests of every
// supported browser, without administrator rights.
class InstallCommand {
 public:
  // What the command takes from the process it runs in.
  struct Environment {
    BuildInfo::Metadata Metadata;
    // The user's home folder ($HOME, else the password database); empty when neither says.
    std::string Home;
    // $LOCALAPPDATA; used by the Windows plan only.
    std::optional<std::string> LocalAppData;
    // The running executable; nothing when the system does not tell.
    std::optional<std::string> ExecutablePath;
    // Against which a relative host path is resolved; nothing when it cannot be determined.
    std::optional<std::filesystem::path> WorkingDirectory;

    [[nodiscard]] static Environment Current();
  };

  InstallCommand() = delete;

  // `args` follow the command word; each progress line goes to `out`. Yields 0; every
  // failure is an exception for the dispatcher.
  static int Run(const std::vector<std::string>& args, bool uninstall, TextWriter& out);
  static int Run(const std::vector<std::string>& args, bool uninstall, TextWriter& out, const Environment& environment);
};

}  // namespace Zentravo::Kovra::Cli
