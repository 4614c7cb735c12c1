/*
 * Lets a real Chromium start the built program as a native-messaging host and compares the
 * replies, as the test extension reports them, with exact JSON text. The manifest and the
 * extension are put in place first, the browser lives only inside a block, and the report is
 * parsed once that block has closed. A smaller test pins the derivation of the extension id, which
 * the manifest needs to admit the extension.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_reader.hpp"
#include "tests/e2e/desktop/chromium_browser.hpp"
#include "tests/e2e/desktop/report_server.hpp"
#include "tests/e2e/desktop/test_extension.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra::Tests::Desktop {
namespace {

using Core::Json::JsonElement;
using Core::Json::JsonReader;

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

// A file that cannot be opened gives an empty string, so a missing log does not hide the failure
// being reported.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ChromiumExtensionIdTest, IsTheKeysSha256WrittenInTheLettersAToP) {
  // SHA-256 of the one byte 00 begins 6e340b9cffb37a98...
  EXPECT_EQ(ChromiumExtensionId("AA=="), "godealjmppldhkjijmkfeeogllhiakcm");
  // The committed key's id, the one Chromium gives the test extension.
  EXPECT_EQ(TestExtension::Id(), "nacfjfdgdldlccogjaahllnoampjdkjk");
}

// The built program started by a real Chromium for the test extension, through a host
// manifest in the browser's profile, exactly as an installed host is.
TEST(ChromiumHostTest, AnswersTheExtensionOverNativeMessaging) {
  ASSERT_FALSE(TestProgram().empty()) << "KOVRA_TEST_BINARY is not set";
  // Declared before the browser, so the folder outlives it even when FAIL returns early.
  const Fixtures::TempDir temp;
  const std::filesystem::path profile = temp.Path() / "profile";
  const std::filesystem::path extension = temp.Path() / "extension";
  const std::filesystem::path home = temp.Path() / "home";
  // The browser gets this as HOME and the host inherits it, so the account's real home plays no
  // part.
  std::filesystem::create_directories(home);

  ChromiumBrowser::InstallHostManifest(profile, "pt.zentravo.kovra", TestProgram(), TestExtension::Id());
  // Must exist before the extension is installed, since its URL is written into the extension.
  ReportServer reports;
  TestExtension::Install(
      extension, reports.Url(),
      {R"({"command":"status","arguments":{"origin":"https://assinar.zentravo.pt"}})",
       R"({"command":"list-certificates","arguments":{"origin":"https://assinar.zentravo.pt","lang":"en"}})",
       R"({"command":"status","arguments":{"origin":"https://evil.example"}})"});

  // Outlives the browser, which is gone before the report is examined.
  std::string report;
  {
    const ChromiumBrowser browser(profile, extension, temp.Path() / "chromium.log",
                                  {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    try {
      report = reports.WaitForReport();
    } catch (const std::exception& error) {
      FAIL() << error.what() << "\n" << ReadText(temp.Path() / "chromium.log");
    }
  }

  const JsonElement parsed = JsonReader::Parse(report);
  EXPECT_EQ(parsed.Find("disconnect")->RawText(), "null") << report;
  const std::vector<JsonElement> received = parsed.Find("received")->Items();
  // One greeting plus three replies; fatal because the entries are indexed below.
  ASSERT_EQ(received.size(), 4U) << report;
  // The host speaks first, unasked.
  EXPECT_EQ(received[0].RawText(), R"({"version":"1.0.0","protocol":"zentravo-kovra/1"})");
  EXPECT_EQ(received[1].RawText(), R"({"version":"1.0.0","protocol":"zentravo-kovra/1"})");
  // Replies follow the order of the commands. The refused origin comes last and gets an error
  // object as its reply.
  EXPECT_EQ(received[2].RawText(), R"({"certificates":[]})");
  EXPECT_EQ(received[3].RawText(),
            R"({"error":{"code":"ERR_ORIGIN_REFUSED","message":"The requesting origin is not allowed."}})");
}

}  // namespace
}  // namespace Zentravo::Kovra::Tests::Desktop
