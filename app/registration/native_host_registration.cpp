/*
 * Turns extension ids and an executable path into host manifest texts, then pairs those texts with
 * the places where each browser looks for them. ChromiumManifestJson and FirefoxManifestJson make
 * the texts through RegistrationJsonContext; BuildUserPlan and BuildSystemManifests call each of
 * them once and reuse the result for every location of that browser family. Nothing is written to
 * disk or to the registry here. The only lasting state is the registry key texts, built on first
 * use and kept for the life of the process.
 */
#include "app/registration/native_host_registration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "app/registration/chromium_host_manifest.hpp"
#include "app/registration/firefox_host_manifest.hpp"
#include "app/registration/registration_json_context.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Registration {

namespace {

using Core::Runtime::ArgumentException;

constexpr std::size_t ChromiumExtensionIdLength = 32;

// The first occurrence of each text, in order.
std::vector<std::string> Distinct(std::span<const std::string> items) {
  // A linear search per item keeps the caller's order without a second container: {"b", "a", "b"}
  // gives {"b", "a"}. The comparison is exact, so texts that differ only in case both stay.
  std::vector<std::string> distinct;
  distinct.reserve(items.size());
  for (const std::string& item : items) {
    if (std::find(distinct.begin(), distinct.end(), item) == distinct.end()) {
      distinct.push_back(item);
    }
  }
  return distinct;
}

// Joins path components with "/", without doubling a separator a component already ends
// with; empty components are left out.
std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string path;
  for (const std::string_view part : parts) {
    if (part.empty()) {
      continue;
    }
    // Only "/" counts as a separator here. {"/home/u/", ".config"} gives "/home/u/.config", and
    // {"", "Library"} gives the relative "Library", because nothing is put in front of the first
    // component kept.
    if (!path.empty() && path.back() != '/') {
      path.push_back('/');
    }
    path.append(part);
  }
  return path;
}

// JSON carries Unicode text only: a path with bytes that are not UTF-8 would be written
// with replacement characters, naming a file that does not exist, and the browser would
// fail to start the host long after the registration reported success.
void RequireUtf8Path(std::string_view executablePath) {
  if (!Core::Runtime::Text::IsValidUtf8(executablePath)) {
    throw ArgumentException("The executable path is not valid UTF-8 text.", "executablePath");
  }
}

}  // namespace

std::string NativeHostRegistration::ManifestFileName() { return fmt::format("{}.json", HostName); }

std::string NativeHostRegistration::WindowsChromiumManifestFileName() {
  return fmt::format("{}.chromium.json", HostName);
}

std::string NativeHostRegistration::WindowsFirefoxManifestFileName() {
  return fmt::format("{}.firefox.json", HostName);
}

// The list is built on the first call, which C++ makes thread-safe, and the reference stays valid
// afterwards. Both keys lead to the same Chromium manifest, in BuildUserPlan and in the installer
// fragment alike.
const std::vector<std::string>& NativeHostRegistration::ChromiumRegistryKeys() {
  static const std::vector<std::string> keys{
      fmt::format("Software\\Google\\Chrome\\NativeMessagingHosts\\{}", HostName),
      fmt::format("Software\\Microsoft\\Edge\\NativeMessagingHosts\\{}", HostName),
  };
  return keys;
}

// Must keep returning a reference to a lasting object: WindowsInstallerFiles takes its address to
// form a span of one key.
const std::string& NativeHostRegistration::FirefoxRegistryKey() {
  static const std::string key = fmt::format("Software\\Mozilla\\NativeMessagingHosts\\{}", HostName);
  return key;
}

// The length is compared first, so an empty id fails at once. "abcdefghijklmnop" written twice
// passes; the same text with one "q" or one capital letter in it does not. The range test on plain
// characters does not depend on the locale.
bool NativeHostRegistration::IsChromiumExtensionId(std::string_view id) noexcept {
  return id.size() == ChromiumExtensionIdLength &&
         std::all_of(id.begin(), id.end(), [](char letter) { return letter >= 'a' && letter <= 'p'; });
}

// Ids are checked before the path, so when both are wrong the exception names
// "chromiumExtensionIds", and its message quotes the first bad id. An empty list passes and gives
// a manifest with no allowed origins.
std::string NativeHostRegistration::ChromiumManifestJson(std::string_view executablePath,
                                                         std::span<const std::string> chromiumExtensionIds) {
  for (const std::string& id : chromiumExtensionIds) {
    if (!IsChromiumExtensionId(id)) {
      throw ArgumentException(fmt::format("'{}' is not a Chrome/Edge extension id (32 letters a-p).", id),
                              "chromiumExtensionIds");
    }
  }
  RequireUtf8Path(executablePath);
  std::vector<std::string> origins = Distinct(chromiumExtensionIds);
  for (std::string& origin : origins) {
    // Each id is replaced in place by its origin; the new text is complete before the assignment,
    // so reading and writing the same string is fine. The closing "/" belongs to the form browsers
    // require of an allowed origin. Repetitions are already gone, and as the wrapping is the same
    // for each id, it cannot create new ones.
    origin = fmt::format("chrome-extension://{}/", origin);
  }
  return RegistrationJsonContext::Write(ChromiumHostManifest{.Name = std::string(HostName),
                                                             .Description = std::string(Description),
                                                             .Path = std::string(executablePath),
                                                             .Type = std::string(HostType),
                                                             .AllowedOrigins = std::move(origins)});
}

// Firefox add-on ids may look like an e-mail address or a GUID in braces, so the a-p rule does not
// apply and no form is checked. The path is the only input that can be refused here.
std::string NativeHostRegistration::FirefoxManifestJson(std::string_view executablePath,
                                                        std::span<const std::string> firefoxExtensionIds) {
  RequireUtf8Path(executablePath);
  return RegistrationJsonContext::Write(FirefoxHostManifest{.Name = std::string(HostName),
                                                            .Description = std::string(Description),
                                                            .Path = std::string(executablePath),
                                                            .Type = std::string(HostType),
                                                            .AllowedExtensions = Distinct(firefoxExtensionIds)});
}

RegistrationPlan NativeHostRegistration::BuildUserPlan(TargetOs os, std::string_view home,
                                                       const std::optional<std::string>& localAppData,
                                                       std::string_view executablePath,
                                                       std::span<const std::string> chromiumExtensionIds,
                                                       std::span<const std::string> firefoxExtensionIds) {
  // The texts come first, so a wrong id is reported before anything about folders.
  const std::string chromium = ChromiumManifestJson(executablePath, chromiumExtensionIds);
  const std::string firefox = FirefoxManifestJson(executablePath, firefoxExtensionIds);
  const std::string fileName = ManifestFileName();

  if (os == TargetOs::Windows) {
    // An unset and an empty variable are refused alike: JoinPath leaves out empty components, so
    // an empty one would give the relative folder "Zentravo/Kovra".
    if (!localAppData.has_value() || localAppData->empty()) {
      throw ArgumentException("LOCALAPPDATA is required on Windows.", "localAppData");
    }
    const std::string folder = JoinPath({*localAppData, "Zentravo", "Kovra"});
    const std::string chromiumPath = JoinPath({folder, WindowsChromiumManifestFileName()});
    const std::string firefoxPath = JoinPath({folder, WindowsFirefoxManifestFileName()});
    std::vector<RegistryEntry> entries;
    // On Windows the browsers find a manifest through the registry, not by its folder. Two files
    // therefore serve three entries: Chrome's and Edge's keys share the Chromium manifest, and
    // Firefox's key has its own.
    for (const std::string& key : ChromiumRegistryKeys()) {
      entries.emplace_back(key, chromiumPath);
    }
    entries.emplace_back(FirefoxRegistryKey(), firefoxPath);
    return RegistrationPlan({ManifestFile(chromiumPath, chromium), ManifestFile(firefoxPath, firefox)},
                            std::move(entries));
  }
  if (os == TargetOs::MacOs) {
    // Here and on Linux the folder itself identifies the browser, so the four files share one name
    // and the plan carries no registry entries.
    const std::string base = JoinPath({home, "Library", "Application Support"});
    return RegistrationPlan(
        {
            ManifestFile(JoinPath({base, "Google", "Chrome", "NativeMessagingHosts", fileName}), chromium),
            ManifestFile(JoinPath({base, "Chromium", "NativeMessagingHosts", fileName}), chromium),
            ManifestFile(JoinPath({base, "Microsoft Edge", "NativeMessagingHosts", fileName}), chromium),
            ManifestFile(JoinPath({base, "Mozilla", "NativeMessagingHosts", fileName}), firefox),
        },
        {});
  }
  // Chromium-family folders sit under ".config", while Firefox's starts at the home folder itself
  // and is spelled in lower case with hyphens. With home "/home/u", Chrome's file is
  // "/home/u/.config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json".
  const std::string base = JoinPath({home, ".config"});
  return RegistrationPlan(
      {
          ManifestFile(JoinPath({base, "google-chrome", "NativeMessagingHosts", fileName}), chromium),
          ManifestFile(JoinPath({base, "chromium", "NativeMessagingHosts", fileName}), chromium),
          ManifestFile(JoinPath({base, "microsoft-edge", "NativeMessagingHosts", fileName}), chromium),
          ManifestFile(JoinPath({home, ".mozilla", "native-messaging-hosts", fileName}), firefox),
      },
      {});
}

std::vector<ManifestFile> NativeHostRegistration::BuildSystemManifests(
    TargetOs os, std::string_view executablePath, std::span<const std::string> chromiumExtensionIds,
    std::span<const std::string> firefoxExtensionIds) {
  if (os == TargetOs::Windows) {
    throw ArgumentException("Windows has no system package layout: the MSI registers the host.", "os");
  }
  // Browsers on Linux and macOS start a host only by its absolute path. An empty path fails this
  // test too. It runs before the texts are made, so a relative path is reported ahead of a wrong
  // id.
  if (!executablePath.starts_with('/')) {
    throw ArgumentException(fmt::format("'{}' is not an absolute path (required on Linux and macOS).", executablePath),
                            "executablePath");
  }
  const std::string chromium = ChromiumManifestJson(executablePath, chromiumExtensionIds);
  const std::string firefox = FirefoxManifestJson(executablePath, firefoxExtensionIds);
  const std::string fileName = ManifestFileName();

  // Directory has to end with "/", because the file name is appended to it directly, without
  // JoinPath. Chromium selects which of the two texts goes there.
  struct Location {
    std::string_view Directory;
    bool Chromium;
  };
  static constexpr std::array MacOsLocations{
      Location{"/Library/Google/Chrome/NativeMessagingHosts/", true},
      Location{"/Library/Application Support/Chromium/NativeMessagingHosts/", true},
      Location{"/Library/Microsoft/Edge/NativeMessagingHosts/", true},
      Location{"/Library/Application Support/Mozilla/NativeMessagingHosts/", false},
  };
  // Distributions differ in whether Firefox reads "/usr/lib" or "/usr/lib64", so its manifest is
  // listed for both. Linux thus yields five files and macOS four.
  static constexpr std::array LinuxLocations{
      Location{"/etc/opt/chrome/native-messaging-hosts/", true},
      Location{"/etc/chromium/native-messaging-hosts/", true},
      Location{"/etc/opt/edge/native-messaging-hosts/", true},
      Location{"/usr/lib/mozilla/native-messaging-hosts/", false},
      Location{"/usr/lib64/mozilla/native-messaging-hosts/", false},
  };
  // The two arrays have different lengths and so different types; converting both to a span gives
  // the conditional a common type.
  const std::span<const Location> locations =
      os == TargetOs::MacOs ? std::span<const Location>(MacOsLocations) : std::span<const Location>(LinuxLocations);

  std::vector<ManifestFile> files;
  files.reserve(locations.size());
  for (const Location& location : locations) {
    files.emplace_back(fmt::format("{}{}", location.Directory, fileName), location.Chromium ? chromium : firefox);
  }
  return files;
}

}  // namespace Zentravo::Kovra::Registration
