/*
 * Covers where the packages install the program on Linux and macOS, how paths are quoted for a
 * shell, and the macOS uninstall script. The parts build on each other: the program path is the
 * install directory plus the program name, and the script lists the given manifest paths in quoted
 * form. Unsupported systems and paths that cannot be quoted are answered with an
 * ArgumentException.
 */
#include "app/registration/package_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Registration {
namespace {

TEST(PackageLayoutTest, InstallDirectoriesAndProgramPaths) {
  EXPECT_EQ(PackageLayout::InstallDir(TargetOs::Linux, false), "/opt/zentravo/kovra");
  // The flag selects a separate development directory, so both variants can be installed side by
  // side. The program's file name stays the same in either.
  EXPECT_EQ(PackageLayout::InstallDir(TargetOs::Linux, true), "/opt/zentravo/kovra-dev");
  EXPECT_EQ(PackageLayout::InstallDir(TargetOs::MacOs, false), "/Library/Application Support/Zentravo/Kovra");
  EXPECT_EQ(PackageLayout::InstallDir(TargetOs::MacOs, true), "/Library/Application Support/Zentravo/KovraDev");
  EXPECT_EQ(PackageLayout::InstalledProgramPath(TargetOs::Linux, false), "/opt/zentravo/kovra/zentravo-kovra");
  EXPECT_EQ(PackageLayout::InstalledProgramPath(TargetOs::MacOs, true),
            "/Library/Application Support/Zentravo/KovraDev/zentravo-kovra");
}

TEST(PackageLayoutTest, OnlyMacOsAndLinuxHaveALayout) {
  // Unlike the manifest builders, an unknown value is not taken for Linux here.
  for (const TargetOs os : {TargetOs::Windows, static_cast<TargetOs>(3)}) {
    try {
      (void)PackageLayout::InstalledProgramPath(os, false);
      // Reaching this line means that nothing was thrown. It records a failure and the loop still
      // tries the next value.
      ADD_FAILURE() << "no error";
    } catch (const Core::Runtime::ArgumentException& error) {
      EXPECT_EQ(error.ParamName(), "os");
      EXPECT_EQ(error.Message(), "Windows has no system package layout: the MSI installs the helper. (Parameter 'os')");
    }
  }
}

TEST(PackageLayoutTest, ShellQuote) {
  EXPECT_EQ(PackageLayout::ShellQuote("/Library/Application Support/x"), "'/Library/Application Support/x'");
  // Inside single quotes a POSIX shell expands nothing, so the dollar sign, backticks, double
  // quotes and backslash pass through unchanged.
  EXPECT_EQ(PackageLayout::ShellQuote("$(rm -rf /) `x` \"y\" \\ ;&|"), "'$(rm -rf /) `x` \"y\" \\ ;&|'");
  // An empty value still needs its quotes, or the shell would see no argument at all.
  EXPECT_EQ(PackageLayout::ShellQuote(""), "''");
  try {
    (void)PackageLayout::ShellQuote("/it's");
    // A single quote cannot appear inside a single-quoted shell string, so the value is refused
    // and not escaped.
    ADD_FAILURE() << "no error";
  } catch (const Core::Runtime::ArgumentException& error) {
    EXPECT_EQ(error.ParamName(), "value");
    EXPECT_EQ(error.Message(), "unexpected quote in path (Parameter 'value')");
  }
}

TEST(PackageLayoutTest, MacUninstallScriptWithTheFourManifests) {
  const std::vector<std::string> paths{
      "/Library/Google/Chrome/NativeMessagingHosts/pt.zentravo.kovra.json",
      "/Library/Application Support/Chromium/NativeMessagingHosts/pt.zentravo.kovra.json",
      "/Library/Microsoft/Edge/NativeMessagingHosts/pt.zentravo.kovra.json",
      "/Library/Application Support/Mozilla/NativeMessagingHosts/pt.zentravo.kovra.json",
  };
  // The manifests are removed in the order given, before the install directory. Because of set -e
  // a failing command ends the script, so pkgutil carries "|| true" to let the last message appear
  // even when there is no receipt to forget. The quotes matter for the paths with a space in
  // "Application Support".
  EXPECT_EQ(PackageLayout::BuildMacUninstallScript(paths),
            "#!/bin/sh\n"
            "# GERADO por «zentravo-kovra manifests --layout macos» (canal prod). Não editar.\n"
            "# Uso: sudo \"/Library/Application Support/Zentravo/Kovra/uninstall.sh\"\n"
            "set -eu\n"
            "if [ \"$(id -u)\" -ne 0 ]; then echo 'Corra com sudo.' >&2; exit 1; fi\n"
            "rm -f '/Library/Google/Chrome/NativeMessagingHosts/pt.zentravo.kovra.json'\n"
            "rm -f '/Library/Application Support/Chromium/NativeMessagingHosts/pt.zentravo.kovra.json'\n"
            "rm -f '/Library/Microsoft/Edge/NativeMessagingHosts/pt.zentravo.kovra.json'\n"
            "rm -f '/Library/Application Support/Mozilla/NativeMessagingHosts/pt.zentravo.kovra.json'\n"
            "rm -rf '/Library/Application Support/Zentravo/Kovra'\n"
            "pkgutil --forget 'pt.zentravo.kovra' >/dev/null 2>&1 || true\n"
            "echo 'Zentravo Zozerirezive removido.'\n");
}

TEST(PackageLayoutTest, MacUninstallScriptRefusesAPathWithAQuote) {
  // One path with a quote is enough to stop the build. The good path before it does not lead to a
  // partial script.
  EXPECT_THROW((void)PackageLayout::BuildMacUninstallScript(std::vector<std::string>{"/a", "/b'; rm -rf ~; '"}),
               Core::Runtime::ArgumentException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Registration
