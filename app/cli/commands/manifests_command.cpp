/*
 * Produces the registration files for a package and writes them below the --out folder. The layout
 * picks the source: SystemLayoutFiles for Linux and macOS, the Windows installer files for the
 * MSI. The whole list is built in memory before the folder is created, so rejected identifiers
 * leave the disk untouched. With --print-install-dir the command prints one path and stops before
 * it looks at --out or the identifiers.
 */
#include "app/cli/commands/manifests_command.hpp"

#include <exception>
#include <optional>
#include <string_view>

#include "app/cli/cli_args.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/registration/manifest_file.hpp"
#include "app/registration/native_host_registration.hpp"
#include "app/registration/package_layout.hpp"
#include "app/registration/text_files.hpp"
#include "app/registration/windows_installer_files.hpp"
#include "core/runtime/errors.hpp"
#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Registration::NativeHostRegistration;
using Registration::PackageLayout;
using Registration::PackagingFile;
using Registration::TargetOs;
using Registration::TextFiles;

// The system layout a --layout value names; nothing for the MSI.
std::optional<TargetOs> SystemLayoutOf(const std::string& layout) {
  // Names are compared exactly, so "Linux" is refused as unknown.
  if (layout == "msi") {
    return std::nullopt;
  }
  if (layout == "linux") {
    return TargetOs::Linux;
  }
  if (layout == "macos") {
    return TargetOs::MacOs;
  }
  throw CliUsageException("--layout desconhecido: " + layout + " (msi, linux ou macos)");
}

// Turns an absolute target into a path below the staging folder: "/etc/a.json" gives "etc/a.json".
// A path made only of slashes gives an empty string.
std::string WithoutLeadingSlashes(std::string_view path) {
  const std::size_t start = path.find_first_not_of('/');
  return std::string(start == std::string_view::npos ? std::string_view() : path.substr(start));
}

// "stage" and "etc/a.json" give "stage/etc/a.json", and "stage/" gives the same without a doubled
// slash. An empty folder returns the relative path unchanged, since adding a slash would make it
// absolute.
std::string JoinPath(const std::string& folder, const std::string& relative) {
  if (folder.empty() || folder.ends_with('/')) {
    return folder + relative;
  }
  return folder + "/" + relative;
}

std::vector<std::string> Concatenate(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

int ManifestsCommand::Run(const std::vector<std::string>& args, TextWriter& out) {
  return Run(args, out, BuildInfo::EmbeddedMetadata());
}

int ManifestsCommand::Run(const std::vector<std::string>& args, TextWriter& out, BuildInfo::Metadata metadata) {
  const CliArgs options =
      CliArgs::Parse(args, {"print-install-dir"},
                     {"out", "layout", "chrome-extension-id", "edge-extension-id", "firefox-extension-id"});
  // Without --layout the MSI is meant. The value is checked before anything else, so an unknown
  // layout fails even together with --print-install-dir.
  const std::optional<TargetOs> systemLayout = SystemLayoutOf(options.Get("layout").value_or("msi"));

  if (options.Has("print-install-dir")) {
    // The MSI has no system layout, hence no install folder that could be printed here.
    if (!systemLayout.has_value()) {
      throw CliUsageException("--print-install-dir só existe com --layout linux|macos");
    }
    out.WriteLine(PackageLayout::InstallDir(*systemLayout, false));
    return 0;
  }
  const std::optional<std::string> folder = options.Get("out");
  if (!folder.has_value()) {
    throw CliUsageException("indique --out PASTA");
  }

  // Chrome and Edge identifiers travel as one list, with Chrome's first.
  const std::vector<std::string> chromiumIds = BuildInfo::RequireChromiumExtensionIds(
      metadata, Concatenate(options.GetAll("chrome-extension-id"), options.GetAll("edge-extension-id")));
  // The built-in Firefox identifier always leads; the option can only add more.
  const std::vector<std::string> firefoxIds =
      Concatenate({std::string(BuildSettings::FirefoxExtensionId)}, options.GetAll("firefox-extension-id"));

  // An ArgumentException from either builder becomes a usage error that keeps the original as its
  // cause.
  const std::vector<PackagingFile> files = [&] {
    try {
      return systemLayout.has_value() ? SystemLayoutFiles(*systemLayout, chromiumIds, firefoxIds)
                                      : Registration::WindowsInstallerFiles::Build(chromiumIds, firefoxIds);
    } catch (const Core::Runtime::ArgumentException& failure) {
      throw CliUsageException(failure.Message(), std::current_exception());
    }
  }();

  TextFiles::CreateDirectories(*folder);
  for (const PackagingFile& file : files) {
    const std::string path = JoinPath(*folder, file.RelativePath());
    TextFiles::WriteAll(path, file.Text());
    // Printed after the write has returned, so each line stands for a file that was written. When
    // a write throws, the earlier files remain.
    out.WriteLine("escrever " + path);
  }
  return 0;
}

std::vector<PackagingFile> ManifestsCommand::SystemLayoutFiles(TargetOs os,
                                                               std::span<const std::string> chromiumExtensionIds,
                                                               std::span<const std::string> firefoxExtensionIds) {
  // The manifests name the program at its installed place, not at its place in the staging folder,
  // because they are read after installation.
  const std::vector<Registration::ManifestFile> manifests = NativeHostRegistration::BuildSystemManifests(
      os, PackageLayout::InstalledProgramPath(os, false), chromiumExtensionIds, firefoxExtensionIds);
  std::vector<PackagingFile> files;
  std::vector<std::string> manifestPaths;
  for (const Registration::ManifestFile& manifest : manifests) {
    // Each manifest path is used in two forms: relative for staging the file, and absolute in
    // manifestPaths for the uninstall script, which runs on the installed system.
    files.emplace_back(WithoutLeadingSlashes(manifest.Path()), manifest.Json());
    manifestPaths.push_back(manifest.Path());
  }
  // Must follow the loop, because the script is built from the complete list of manifest paths.
  if (os == TargetOs::MacOs) {
    files.emplace_back(WithoutLeadingSlashes(PackageLayout::InstallDir(TargetOs::MacOs, false) + "/uninstall.sh"),
                       PackageLayout::BuildMacUninstallScript(manifestPaths));
  }
  return files;
}

}  // namespace Zentravo::Kovra::Cli
