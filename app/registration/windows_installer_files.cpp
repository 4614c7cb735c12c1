/*
 * Produces the four texts the Windows installer is built from: the two host manifests, a WiX
 * fragment that installs and registers them, and an include file with the product definitions.
 * Build gathers them as files of the staging folder. Manifest file names and registry keys come
 * from NativeHostRegistration, so the fragment refers to the same names under which Build stores
 * the manifests. The GUIDs come from the build settings and are checked at compile time.
 */
#include "app/registration/windows_installer_files.hpp"

#include <fmt/format.h>

#include <array>

#include "app/build_info.hpp"
#include "app/registration/native_host_registration.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/text.hpp"
#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Registration {

namespace {

constexpr std::string_view ProductName = "Zentravo Zozerirezive";
constexpr std::string_view InstallDirName = "Kovra";
// Serves twice: as a definition in Channel.wxi and as the key under which AppendComponent stores
// each component's own value. Both must name the same key.
constexpr std::string_view ProductKey = "Software\\Zentravo\\Kovra";

// Windows Installer wants its GUIDs as 36 characters, uppercase, without braces; a build
// setting in any other form would make a different product, so it does not compile.
constexpr bool IsInstallerGuid(std::string_view guid) {
  if (guid.size() != 36) {
    return false;
  }
  for (std::size_t i = 0; i < guid.size(); ++i) {
    const char c = guid[i];
    // The groups have 8, 4, 4, 4 and 12 digits, so the hyphens fall at 8, 8+1+4 = 13, 18 and 23,
    // and the last 12 digits fill positions 24 to 35.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The condition describes a wrong character: anything but a hyphen at those four places,
    // anything but 0-9 or A-F elsewhere. Lower-case digits fail.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}
// One assertion per setting, so that the compiler's message names the setting to correct.
static_assert(IsInstallerGuid(BuildSettings::WixUpgradeCode), "KOVRA_WIX_UPGRADE_CODE: 36 uppercase characters");
static_assert(IsInstallerGuid(BuildSettings::WixHelperExeGuid), "KOVRA_WIX_HELPER_EXE_GUID: 36 uppercase characters");
static_assert(IsInstallerGuid(BuildSettings::WixChromiumManifestGuid),
              "KOVRA_WIX_CHROMIUM_MANIFEST_GUID: 36 uppercase characters");
static_assert(IsInstallerGuid(BuildSettings::WixFirefoxManifestGuid),
              "KOVRA_WIX_FIREFOX_MANIFEST_GUID: 36 uppercase characters");

}  // namespace

std::vector<PackagingFile> WindowsInstallerFiles::Build(std::span<const std::string> chromiumExtensionIds,
                                                        std::span<const std::string> firefoxExtensionIds) {
  // A bare file name, not a path: on Windows browsers resolve it against the manifest's own
  // folder. The manifests therefore hold for any install folder, as long as the program lies
  // beside them.
  const std::string executable = fmt::format("{}.exe", Core::Protocol::KovraProtocol::ProgramName);
  std::vector<PackagingFile> files;
  files.emplace_back(NativeHostRegistration::WindowsChromiumManifestFileName(),
                     NativeHostRegistration::ChromiumManifestJson(executable, chromiumExtensionIds));
  files.emplace_back(NativeHostRegistration::WindowsFirefoxManifestFileName(),
                     NativeHostRegistration::FirefoxManifestJson(executable, firefoxExtensionIds));
  files.emplace_back("NativeMessagingHost.wxs", NativeMessagingHostFragment());
  files.emplace_back("Channel.wxi", ChannelInclude());
  return files;
}

std::string WindowsInstallerFiles::ChannelInclude() {
  // The definitions are written in this order. Values go between double quotes exactly as they
  // are, so none of them may contain a double quote.
  const std::array<std::array<std::string_view, 2>, 6> definitions{{
      {"ProductName", ProductName},
      {"UpgradeCode", BuildSettings::WixUpgradeCode},
      {"HelperExeGuid", BuildSettings::WixHelperExeGuid},
      {"InstallDirName", InstallDirName},
      {"ProductKey", ProductKey},
      {"Channel", BuildInfo::Channel},
  }};
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  text += fmt::format("<!-- GERADO por «zentravo-kovra manifests» (canal {}). Não editar. -->\n", BuildInfo::Channel);
  text += "<Include>\n";
  for (const auto& [name, value] : definitions) {
    text += fmt::format("  <?define {} = \"{}\" ?>\n", name, value);
  }
  text += "</Include>\n";
  return text;
}

std::string WindowsInstallerFiles::NativeMessagingHostFragment() {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  text += "<!-- GERADO por «zentravo-kovra manifests» a partir de NativeHostRegistration. Não editar. -->\n";
  text += fmt::format("<Wix xmlns=\"{}\">\n", WixNamespace);
  text += "  <Fragment>\n";
  text += "    <ComponentGroup Id=\"NativeMessagingHost\" Directory=\"INSTALLFOLDER\">\n";
  // The component id, the file id and the GUID identify the same component from one product
  // version to the next, so they are fixed here and in the build settings, not derived from the
  // file name.
  AppendComponent(text, "ChromiumManifest", BuildSettings::WixChromiumManifestGuid, "ChromiumManifestFile",
                  NativeHostRegistration::WindowsChromiumManifestFileName(),
                  NativeHostRegistration::ChromiumRegistryKeys());
  // Views the single key as a list of one without copying it, which works because the key lives as
  // long as the process.
  AppendComponent(text, "FirefoxManifest", BuildSettings::WixFirefoxManifestGuid, "FirefoxManifestFile",
                  NativeHostRegistration::WindowsFirefoxManifestFileName(),
                  std::span(&NativeHostRegistration::FirefoxRegistryKey(), 1));
  text += "    </ComponentGroup>\n";
  text += "  </Fragment>\n";
  text += "</Wix>\n";
  return text;
}

// Appends one component: its file, a value of its own under ProductKey, then a value and a removal
// for each browser key. The Chromium component, with two keys, gets three registry values and two
// removals.
void WindowsInstallerFiles::AppendComponent(std::string& fragment, std::string_view id, std::string_view guid,
                                            std::string_view fileId, std::string_view fileName,
                                            std::span<const std::string> registryKeys) {
  fragment += fmt::format("      <Component Id=\"{}\" Guid=\"{}\">\n", id, guid);
  // ManifestDir is not among the definitions ChannelInclude writes, so the installer build has to
  // supply it; WiX replaces it when it compiles the fragment.
  fragment += fmt::format("        <File Id=\"{}\" Source=\"$(var.ManifestDir)\\{}\" />\n", fileId, fileName);
  // This value is the component's key path, by which Windows Installer tells whether the component
  // is installed. It is named after the component id, so the two components do not share one.
  // "[#...]" becomes the full path of the installed file during installation.
  fragment += fmt::format(
      "        <RegistryValue Root=\"HKCU\" Key=\"{}\" Name=\"{}\" Type=\"string\" Value=\"[#{}]\" KeyPath=\"yes\" "
      "/>\n",
      ProductKey, id, fileId);
  for (const std::string& key : registryKeys) {
    const std::string escaped = Core::Runtime::Text::EscapeMarkup(key, Core::Runtime::Text::MarkupContext::Attribute);
    // Without a Name this sets the key's default value, which is where the browsers read the
    // manifest's path.
    fragment += fmt::format("        <RegistryValue Root=\"HKCU\" Key=\"{}\" Type=\"string\" Value=\"[#{}]\" />\n",
                            escaped, fileId);
    // Uninstalling removes the key itself as well, so no empty browser key is left behind.
    fragment +=
        fmt::format("        <RemoveRegistryKey Action=\"removeOnUninstall\" Root=\"HKCU\" Key=\"{}\" />\n", escaped);
  }
  fragment += "      </Component>\n";
}

}  // namespace Zentravo::Kovra::Registration
