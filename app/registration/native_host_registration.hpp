#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/registration/manifest_file.hpp"
#include "app/registration/registration_plan.hpp"
#include "app/registration/target_os.hpp"

namespace Zentravo::Kovra::Registration {

// The host manifests of the browsers the program serves and where they go, per user and
// system-wide, on each operating system. Computes texts and paths only; writes nothing.
//
// Every failure is an ArgumentException naming its parameter, raised before anything is
// returned.
class NativeHostRegistration {
 public:
  NativeHostRegistration() = delete;

  // The native-messaging host name the browsers know the program by.
  static constexpr std::string_view HostName = "pt.zentravo.kovra";
  static constexpr std::string_view Description =
      "Zentravo Zozerirezive: assinatura com o certificado digital do próprio signatário";
  static constexpr std::string_view HostType = "stdio";

  // A manifest's file name in a browser's own folder, and the two names of the Windows
  // manifests, which share one folder.
  [[nodiscard]] static std::string ManifestFileName();
  [[nodiscard]] static std::string WindowsChromiumManifestFileName();
  [[nodiscard]] static std::string WindowsFirefoxManifestFileName();

  // Registry keys under the current user's hive that point a browser at its manifest:
  // Chrome's, then Edge's.
  [[nodiscard]] static const std::vector<std::string>& ChromiumRegistryKeys();
  [[nodiscard]] static const std::string& FirefoxRegistryKey();

  // Chrome and Edge ids are 32 letters "a" to "p" (the hexadecimal digits of a key hash).
  [[nodiscard]] static bool IsChromiumExtensionId(std::string_view id) noexcept;

  // Every id is checked before repetitions are dropped; the path is taken as it is.
  [[nodiscard]] static std::string ChromiumManifestJson(std::string_view executablePath,
                                                        std::span<const std::string> chromiumExtensionIds);
  // The ids are taken unchanged, repetitions dropped.
  [[nodiscard]] static std::string FirefoxManifestJson(std::string_view executablePath,
                                                       std::span<const std::string> firefoxExtensionIds);

  // One user's registration. `localAppData` is needed for Windows only; an empty `home`
  // yields relative paths.
  [[nodiscard]] static RegistrationPlan BuildUserPlan(TargetOs os, std::string_view home,
                                                      const std::optional<std::string>& localAppData,
                                                      std::string_view executablePath,
                                                      std::span<const std::string> chromiumExtensionIds,
                                                      std::span<const std::string> firefoxExtensionIds);

  // The system-wide manifests a macOS or Linux package installs, at their absolute paths.
  // `executablePath` must be absolute.
  [[nodiscard]] static std::vector<ManifestFile> BuildSystemManifests(TargetOs os, std::string_view executablePath,
                                                                      std::span<const std::string> chromiumExtensionIds,
                                                                      std::span<const std::string> firefoxExtensionIds);
};

}  // namespace Zentravo::Kovra::Registration
