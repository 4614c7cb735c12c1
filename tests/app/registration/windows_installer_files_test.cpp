/*
 * Fixes the files that feed the Windows installer: two browser manifests, a WiX fragment that
 * installs and registers them, and an include with the product's definitions. Build returns all
 * four and takes the manifests from NativeHostRegistration, so host name, keys and JSON have one
 * source. The fragment refers to the manifests by file name, so the names in the two must agree.
 * Texts are compared whole, which also protects the fixed GUIDs.
 */
#include "app/registration/windows_installer_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/registration/native_host_registration.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Registration {
namespace {

using Ids = std::vector<std::string>;

const std::string IdA = "abcdefghijklmnopabcdefghijklmnop";

// The GUIDs must never change between builds: the upgrade code ties every release of the
// MSI together, and component GUIDs tie installed files to their components.
TEST(WindowsInstallerFilesTest, ChannelIncludeIsExactlyTenLines) {
  // The text ends with a newline, unlike the JSON manifests. The defines are WiX preprocessor
  // variables, which other WiX sources can read after including this text. The literal must not be
  // refreshed with new GUIDs to make a failing test pass.
  EXPECT_EQ(WindowsInstallerFiles::ChannelInclude(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<!-- GERADO por «zentravo-kovra manifests» (canal prod). Não editar. -->\n"
            "<Include>\n"
            "  <?define ProductName = \"Zentravo Zozerirezive\" ?>\n"
            "  <?define UpgradeCode = \"00E66E7D-F47F-4417-B30F-EB49C243E1F9\" ?>\n"
            "  <?define HelperExeGuid = \"7A117FC0-79C8-4600-B2B9-11CBEDC528A5\" ?>\n"
            "  <?define InstallDirName = \"Kovra\" ?>\n"
            "  <?define ProductKey = \"Software\\Zentravo\\Kovra\" ?>\n"
            "  <?define Channel = \"prod\" ?>\n"
            "</Include>\n");
}

TEST(WindowsInstallerFilesTest, FragmentIsExactlyTwentyTwoLines) {
  // Each component writes its own value under the product key and marks it as the key path, by
  // which Windows Installer decides whether the component is present. [#ChromiumManifestFile] is
  // replaced during installation by the full path of the installed file, so the registry points to
  // the real location. Every browser key is paired with a RemoveRegistryKey, so that uninstalling
  // removes the key itself and not just its value. Chrome and Edge share one component because
  // they share one manifest.
  EXPECT_EQ(
      WindowsInstallerFiles::NativeMessagingHostFragment(),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- GERADO por «zentravo-kovra manifests» a partir de NativeHostRegistration. Não editar. -->\n"
      "<Wix xmlns=\"http://wixtoolset.org/schemas/v4/wxs\">\n"
      "  <Fragment>\n"
      "    <ComponentGroup Id=\"NativeMessagingHost\" Directory=\"INSTALLFOLDER\">\n"
      "      <Component Id=\"ChromiumManifest\" Guid=\"3E562067-60A8-449B-802C-B7EC26AF7F8B\">\n"
      "        <File Id=\"ChromiumManifestFile\" Source=\"$(var.ManifestDir)\\pt.zentravo.kovra.chromium.json\" />\n"
      "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Zentravo\\Kovra\" Name=\"ChromiumManifest\" "
      "Type=\"string\" Value=\"[#ChromiumManifestFile]\" KeyPath=\"yes\" />\n"
      "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Google\\Chrome\\NativeMessagingHosts\\pt.zentravo.kovra\" "
      "Type=\"string\" Value=\"[#ChromiumManifestFile]\" />\n"
      "        <RemoveRegistryKey Action=\"removeOnUninstall\" Root=\"HKCU\" "
      "Key=\"Software\\Google\\Chrome\\NativeMessagingHosts\\pt.zentravo.kovra\" />\n"
      "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Microsoft\\Edge\\NativeMessagingHosts\\pt.zentravo.kovra\" "
      "Type=\"string\" Value=\"[#ChromiumManifestFile]\" />\n"
      "        <RemoveRegistryKey Action=\"removeOnUninstall\" Root=\"HKCU\" "
      "Key=\"Software\\Microsoft\\Edge\\NativeMessagingHosts\\pt.zentravo.kovra\" />\n"
      "      </Component>\n"
      "      <Component Id=\"FirefoxManifest\" Guid=\"02DC25C9-C6F1-4C0C-96AE-C00C4A04A7E6\">\n"
      "        <File Id=\"FirefoxManifestFile\" Source=\"$(var.ManifestDir)\\pt.zentravo.kovra.firefox.json\" />\n"
      "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Zentravo\\Kovra\" Name=\"FirefoxManifest\" "
      "Type=\"string\" Value=\"[#FirefoxManifestFile]\" KeyPath=\"yes\" />\n"
      "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Mozilla\\NativeMessagingHosts\\pt.zentravo.kovra\" "
      "Type=\"string\" Value=\"[#FirefoxManifestFile]\" />\n"
      "        <RemoveRegistryKey Action=\"removeOnUninstall\" Root=\"HKCU\" "
      "Key=\"Software\\Mozilla\\NativeMessagingHosts\\pt.zentravo.kovra\" />\n"
      "      </Component>\n"
      "    </ComponentGroup>\n"
      "  </Fragment>\n"
      "</Wix>\n");
}

TEST(WindowsInstallerFilesTest, ComponentKeysAreXmlEscaped) {
  std::string fragment;
  // The function appends to the string passed in, so one text can gather several components. The
  // id "C" is used twice, as the component id and as the name of the value under the product key.
  // The browser key contains the five characters with predefined XML entities.
  WindowsInstallerFiles::AppendComponent(fragment, "C", "G", "F", "f.json", Ids{"A&B<C>D\"E'F"});
  // The escaped key must be the same in the value and in the removal, or uninstalling would look
  // for another key. A&B becomes A&amp;B, with the ampersand escaped once and those of the other
  // entities left alone.
  EXPECT_EQ(fragment,
            "      <Component Id=\"C\" Guid=\"G\">\n"
            "        <File Id=\"F\" Source=\"$(var.ManifestDir)\\f.json\" />\n"
            "        <RegistryValue Root=\"HKCU\" Key=\"Software\\Zentravo\\Kovra\" Name=\"C\" Type=\"string\" "
            "Value=\"[#F]\" KeyPath=\"yes\" />\n"
            "        <RegistryValue Root=\"HKCU\" Key=\"A&amp;B&lt;C&gt;D&quot;E&apos;F\" Type=\"string\" "
            "Value=\"[#F]\" />\n"
            "        <RemoveRegistryKey Action=\"removeOnUninstall\" Root=\"HKCU\" "
            "Key=\"A&amp;B&lt;C&gt;D&quot;E&apos;F\" />\n"
            "      </Component>\n");
}

TEST(WindowsInstallerFilesTest, BuildGivesTheFourFilesInOrder) {
  const std::vector<PackagingFile> files = WindowsInstallerFiles::Build(Ids{IdA}, Ids{"kovra@zentravo.pt"});
  // The order is part of the result: Chromium manifest, Firefox manifest, fragment, include. Both
  // manifests are expected to equal what NativeHostRegistration gives for the same ids.
  EXPECT_EQ(files,
            (std::vector<PackagingFile>{
                PackagingFile("pt.zentravo.kovra.chromium.json",
                              NativeHostRegistration::ChromiumManifestJson("zentravo-kovra.exe", Ids{IdA})),
                PackagingFile("pt.zentravo.kovra.firefox.json", NativeHostRegistration::FirefoxManifestJson(
                                                                    "zentravo-kovra.exe", Ids{"kovra@zentravo.pt"})),
                PackagingFile("NativeMessagingHost.wxs", WindowsInstallerFiles::NativeMessagingHostFragment()),
                PackagingFile("Channel.wxi", WindowsInstallerFiles::ChannelInclude()),
            }));
  // The path is a bare file name, since the install folder is not known when the package is built.
  // On Windows, browsers resolve such a path against the manifest's folder, so program and
  // manifests have to be installed together.
  EXPECT_NE(files[0].Text().find("\"path\": \"zentravo-kovra.exe\""), std::string::npos);
  // Ids are checked here as well: a bad Chromium id raises the error and no files are returned.
  // The empty Firefox list is not the cause, because an empty list is allowed.
  EXPECT_THROW((void)WindowsInstallerFiles::Build(Ids{"bad"}, Ids{}), Core::Runtime::ArgumentException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Registration
