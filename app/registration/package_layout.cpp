/*
 * Fixes where the macOS and Linux packages install the program and composes the shell script that
 * undoes the macOS installation. InstallDir is the base of both: InstalledProgramPath appends the
 * program name to it, and the script deletes it whole.
 */
#include "app/registration/package_layout.hpp"

#include <fmt/format.h>

#include "app/build_info.hpp"
#include "app/registration/native_host_registration.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Registration {

std::string PackageLayout::InstallDir(TargetOs os, bool development) {
  switch (os) {
    case TargetOs::MacOs:
      return development ? "/Library/Application Support/Zentravo/KovraDev"
                         : "/Library/Application Support/Zentravo/Kovra";
    case TargetOs::Linux:
      return development ? "/opt/zentravo/kovra-dev" : "/opt/zentravo/kovra";
    // Windows and any value outside the enumeration end up here, so an unknown system is refused,
    // not read as Linux.
    default:
      break;
  }
  throw Core::Runtime::ArgumentException("Windows has no system package layout: the MSI installs the helper.", "os");
}

std::string PackageLayout::InstalledProgramPath(TargetOs os, bool development) {
  return fmt::format("{}/{}", InstallDir(os, development), Core::Protocol::KovraProtocol::ProgramName);
}

std::string PackageLayout::BuildMacUninstallScript(std::span<const std::string> manifestPaths) {
  const std::string dir = InstallDir(TargetOs::MacOs, false);
  std::string script;
  script += "#!/bin/sh\n";
  script += fmt::format("# GERADO por «zentravo-kovra manifests --layout macos» (canal {}). Não editar.\n",
                        BuildInfo::Channel);
  script += fmt::format("# Uso: sudo \"{}/uninstall.sh\"\n", dir);
  // With "set -e" a deletion that fails ends the script before the later steps; "rm -f" does not
  // fail for a manifest that is already gone.
  script += "set -eu\n";
  script += "if [ \"$(id -u)\" -ne 0 ]; then echo 'Corra com sudo.' >&2; exit 1; fi\n";
  for (const std::string& path : manifestPaths) {
    script += fmt::format("rm -f {}\n", ShellQuote(path));
  }
  script += fmt::format("rm -rf {}\n", ShellQuote(dir));
  // "|| true" keeps a package the system no longer knows from ending the script under "set -e"
  // before its last message.
  script += fmt::format("pkgutil --forget {} >/dev/null 2>&1 || true\n", ShellQuote(NativeHostRegistration::HostName));
  script += "echo 'Zentravo Zozerirezive removido.'\n";
  return script;
}

// Quoting keeps "/Library/Application Support/Zentravo/Kovra" one word despite its space;
// unquoted, "rm -rf" would get two paths.
std::string PackageLayout::ShellQuote(std::string_view value) {
  if (value.find('\'') != std::string_view::npos) {
    throw Core::Runtime::ArgumentException("unexpected quote in path", "value");
  }
  return fmt::format("'{}'", value);
}

}  // namespace Zentravo::Kovra::Registration
