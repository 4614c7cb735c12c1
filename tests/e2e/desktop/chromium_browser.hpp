#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/desktop/desktop_process.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

// Debian's Chromium, headless, with a profile of its own and exactly one unpacked extension.
// Chromium starts native-messaging hosts outside its own process group, so on the way out
// the whole tree is frozen, listed from /proc and killed process by process.
class ChromiumBrowser {
 public:
  static constexpr const char* Program = "/usr/lib/chromium/chromium";

  // `environment` is Chromium's whole environment, which the hosts it starts inherit.
  ChromiumBrowser(const std::filesystem::path& userDataDir, const std::filesystem::path& extensionDir,
                  const std::filesystem::path& logFile, std::vector<std::string> environment);
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;
  ~ChromiumBrowser();

  // Registers a native-messaging host for this profile only: Chromium reads
  // <userDataDir>/NativeMessagingHosts/<name>.json before the system-wide folders.
  static void InstallHostManifest(const std::filesystem::path& userDataDir, const std::string& name,
                                  const std::string& hostPath, const std::string& extensionId);

 private:
  DesktopProcess browser_;
};

}  // namespace Zentravo::Kovra::Tests::Desktop
