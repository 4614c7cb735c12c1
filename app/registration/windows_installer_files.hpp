#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/registration/packaging_file.hpp"

namespace Zentravo::Kovra::Registration {

// The inputs of the MSI package: the two host manifests, which name the executable beside
// them, and the WiX sources that install them and register them under HKCU.
class WindowsInstallerFiles {
 public:
  WindowsInstallerFiles() = delete;

  static constexpr std::string_view WixNamespace = "http://wixtoolset.org/schemas/v4/wxs";

  // The Chromium manifest, the Firefox manifest, NativeMessagingHost.wxs and Channel.wxi,
  // in that order. The manifests' errors (ArgumentException) come through.
  [[nodiscard]] static std::vector<PackagingFile> Build(std::span<const std::string> chromiumExtensionIds,
                                                        std::span<const std::string> firefoxExtensionIds);

  // The WiX include with the product's name, GUIDs, install folder, registry key and channel.
  [[nodiscard]] static std::string ChannelInclude();

  // The WiX fragment with one component per manifest file.
  [[nodiscard]] static std::string NativeMessagingHostFragment();

  // Appends one component: the manifest file, a value under the product key that is the
  // component's key path, and for each registry key (XML-escaped) a value pointing at the
  // file and its removal on uninstall.
  static void AppendComponent(std::string& fragment, std::string_view id, std::string_view guid,
                              std::string_view fileId, std::string_view fileName,
                              std::span<const std::string> registryKeys);
};

}  // namespace Zentravo::Kovra::Registration
