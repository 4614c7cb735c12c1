/*
 * Pins down how browsers learn about the native messaging host: the JSON manifests, the files and
 * registry entries of a per-user installation, and the manifests of a system-wide one. Manifest
 * texts are first compared with full literals. The plan tests then build their expected text with
 * the same manifest functions, so they concentrate on paths, order and which browser gets which
 * text. Error tests use ArgumentErrorOf to turn a thrown ArgumentException into a value, and some
 * give several bad inputs at once to fix which error is reported first.
 */
#include "app/registration/native_host_registration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/registration/chromium_host_manifest.hpp"
#include "app/registration/registration_json_context.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Registration {
namespace {

using ::testing::ElementsAre;
using Ids = std::vector<std::string>;

// Both ids are valid: 32 letters, each from a to p. IdB is IdA reversed and sorts after it, so a
// list that starts with IdB shows whether the given order is kept.
const std::string IdA = "abcdefghijklmnopabcdefghijklmnop";
const std::string IdB = "ponmlkjihgfedcbaponmlkjihgfedcba";
const std::string EscapedDescription =
    "Zentravo Zozerirezive: assinatura com o certificado digital do pr\\u00F3prio signat\\u00E1rio";

// The argument error `call` raises, or a failure when it raises none.
template <typename Call>
Core::Runtime::ArgumentException ArgumentErrorOf(Call call) {
  // Another exception type is not caught here. It leaves the helper and GoogleTest reports it as a
  // failure of the running test.
  try {
    call();
  } catch (const Core::Runtime::ArgumentException& error) {
    return error;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned. The empty exception fills that need, and the caller's own checks go on.
  ADD_FAILURE() << "no argument error";
  return Core::Runtime::ArgumentException("", "");
}

TEST(NativeHostRegistrationTest, ConstantsAndRegistryKeys) {
  EXPECT_EQ(NativeHostRegistration::HostName, "pt.zentravo.kovra");
  EXPECT_EQ(NativeHostRegistration::Description,
            "Zentravo Zozerirezive: assinatura com o certificado digital do próprio signatário");
  // The keys name no root such as HKCU. Their order, Chrome before Edge, is also the order of the
  // registry entries in the Windows user plan.
  EXPECT_THAT(NativeHostRegistration::ChromiumRegistryKeys(),
              ElementsAre("Software\\Google\\Chrome\\NativeMessagingHosts\\pt.zentravo.kovra",
                          "Software\\Microsoft\\Edge\\NativeMessagingHosts\\pt.zentravo.kovra"));
  EXPECT_EQ(NativeHostRegistration::FirefoxRegistryKey(), "Software\\Mozilla\\NativeMessagingHosts\\pt.zentravo.kovra");
}

TEST(NativeHostRegistrationTest, ChromiumManifestIsExactlyNineLines) {
  // The whole text is compared, so the member order, the two-space indent, the line feeds and the
  // missing newline after the last brace are all fixed. The bare id becomes an origin with the
  // chrome-extension scheme and a closing slash.
  EXPECT_EQ(NativeHostRegistration::ChromiumManifestJson("/opt/zentravo/kovra/zentravo-kovra", Ids{IdA}),
            "{\n"
            "  \"name\": \"pt.zentravo.kovra\",\n"
            "  \"description\": \"Zentravo Zozerirezive: assinatura com o certificado digital do "
            "pr\\u00F3prio signat\\u00E1rio\",\n"
            "  \"path\": \"/opt/zentravo/kovra/zentravo-kovra\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
            "  ]\n"
            "}");
}

TEST(NativeHostRegistrationTest, TwoIdsInOrderAndRepetitionsDropped) {
  const std::string expected =
      "{\n"
      "  \"name\": \"pt.zentravo.kovra\",\n"
      "  \"description\": \"" +
      EscapedDescription +
      "\",\n"
      "  \"path\": \"/p\",\n"
      "  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n"
      "    \"chrome-extension://" +
      IdB +
      "/\",\n"
      "    \"chrome-extension://" +
      IdA +
      "/\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(NativeHostRegistration::ChromiumManifestJson("/p", Ids{IdB, IdA}), expected);
  // The first occurrence of an id keeps its place: B, A, B, A is written as B, A, the same text as
  // for the list without repetitions.
  EXPECT_EQ(NativeHostRegistration::ChromiumManifestJson("/p", Ids{IdB, IdA, IdB, IdA}), expected);
}

TEST(NativeHostRegistrationTest, FirefoxManifestTakesIdsUnchanged) {
  // Unlike Chromium ids, these get no scheme or slash and need not be 32 letters, so both an
  // address-like id and one in braces pass. The list is also named allowed_extensions, not
  // allowed_origins. Repetitions are still dropped: three ids go in and two come out.
  EXPECT_EQ(NativeHostRegistration::FirefoxManifestJson("/p", Ids{"kovra@zentravo.pt", "{x}", "kovra@zentravo.pt"}),
            "{\n"
            "  \"name\": \"pt.zentravo.kovra\",\n"
            "  \"description\": \"" +
                EscapedDescription +
                "\",\n"
                "  \"path\": \"/p\",\n"
                "  \"type\": \"stdio\",\n"
                "  \"allowed_extensions\": [\n"
                "    \"kovra@zentravo.pt\",\n"
                "    \"{x}\"\n"
                "  ]\n"
                "}");
}

TEST(NativeHostRegistrationTest, EmptyListIsAnEmptyArray) {
  const std::string json = NativeHostRegistration::ChromiumManifestJson("/p", Ids{});
  // With no ids the brackets stay together on one line, while a filled list puts each id on a line
  // of its own.
  EXPECT_TRUE(json.ends_with("  \"type\": \"stdio\",\n  \"allowed_origins\": []\n}")) << json;
}

TEST(NativeHostRegistrationTest, PathsAndIdsAreWrittenAsPureAscii) {
  const std::string json =
      NativeHostRegistration::FirefoxManifestJson("/home/joão/it's a&b+c/\"x\"\\<y>`", Ids{"ç+@x"});
  EXPECT_NE(json.find("\"path\": \"/home/jo\\u00E3o/it\\u0027s a\\u0026b\\u002Bc/\\u0022x\\u0022\\\\\\u003Cy\\u003E"
                      "\\u0060\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"\\u00E7\\u002B@x\""), std::string::npos) << json;
  // JSON allows a slash to be escaped, but here it must stay plain, so that paths and origins
  // appear as given.
  EXPECT_EQ(json.find("\\/"), std::string::npos);
  for (const char c : json) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass as less than 0x80. The
    // cast makes the comparison see 195 instead.
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

TEST(NativeHostRegistrationTest, PathThatIsNotUtf8IsRefused) {
  // Written with replacement characters, it would name a file that does not exist.
  const std::string latin1 = "/opt/jo\xE3o/zentravo-kovra";
  // The unary plus turns each captureless lambda into a plain function pointer. Two lambdas have
  // two distinct types, and a braced list in a range-based for needs one common type. The input is
  // invalid because 0xE3 opens a three-byte UTF-8 sequence, but the letter o follows it.
  for (const auto& build :
       {+[](const std::string& path) { (void)NativeHostRegistration::ChromiumManifestJson(path, Ids{IdA}); },
        +[](const std::string& path) { (void)NativeHostRegistration::FirefoxManifestJson(path, Ids{}); }}) {
    const auto error = ArgumentErrorOf([&] { build(latin1); });
    EXPECT_EQ(error.Message(), "The executable path is not valid UTF-8 text. (Parameter 'executablePath')");
  }
}

TEST(NativeHostRegistrationTest, IsChromiumExtensionId) {
  EXPECT_TRUE(NativeHostRegistration::IsChromiumExtensionId(IdA));
  EXPECT_TRUE(NativeHostRegistration::IsChromiumExtensionId(std::string(32, 'p')));
  // The cases sit on the limits: 31 and 33 letters around the required 32, and the characters next
  // to the range, q just after p and the backtick just before a. A digit, a capital and the empty
  // string are refused too.
  for (const std::string& id :
       {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "q", std::string(31, 'a') + "1",
        std::string(31, 'a') + "A", std::string(), std::string(31, 'a') + "`"}) {
    EXPECT_FALSE(NativeHostRegistration::IsChromiumExtensionId(id)) << id;
  }
}

// Validation covers the list as given and stops at the first bad id. Of the four entries, the
// third is named in the message and the 31-letter one after it is not mentioned.
TEST(NativeHostRegistrationTest, FirstBadIdIsReportedBeforeRepetitionsAreDropped) {
  const std::string upper = "Abcdefghijklmnopabcdefghijklmnop";
  const std::string short31 = std::string(31, 'a');
  // The bad id comes after a repetition of a good one, and a second bad one follows.
  const auto error = ArgumentErrorOf([&] {
    (void)NativeHostRegistration::ChromiumManifestJson("/p", Ids{IdA, IdA, upper, short31});
  });
  EXPECT_EQ(error.ParamName(), "chromiumExtensionIds");
  EXPECT_EQ(error.Message(), "'" + upper +
                                 "' is not a Chrome/Edge extension id (32 letters a-p). "
                                 "(Parameter 'chromiumExtensionIds')");
}

TEST(NativeHostRegistrationTest, LinuxUserPlan) {
  // LOCALAPPDATA may be absent here, because the Linux paths are built from the home folder alone.
  const RegistrationPlan plan =
      NativeHostRegistration::BuildUserPlan(TargetOs::Linux, "/home/ana", std::nullopt, "/x/zk", Ids{IdA}, Ids{"f@x"});
  const std::string chromium = NativeHostRegistration::ChromiumManifestJson("/x/zk", Ids{IdA});
  const std::string firefox = NativeHostRegistration::FirefoxManifestJson("/x/zk", Ids{"f@x"});
  // The three Chromium-based browsers get the same text in different folders, and Firefox gets its
  // own. The registry list must be empty, since on Linux the browsers find a host by the
  // manifest's location.
  EXPECT_EQ(
      plan,
      RegistrationPlan(
          {
              ManifestFile("/home/ana/.config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
              ManifestFile("/home/ana/.config/chromium/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
              ManifestFile("/home/ana/.config/microsoft-edge/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
              ManifestFile("/home/ana/.mozilla/native-messaging-hosts/pt.zentravo.kovra.json", firefox),
          },
          {}));
}

TEST(NativeHostRegistrationTest, UserPlanPathJoining) {
  // A trailing separator is not doubled; an empty home gives relative paths; unknown
  // operating systems are Linux.
  const auto firstPath = [](TargetOs os, const std::string& home) {
    // The deduced return type is a plain value, so the path is still valid after the temporary
    // plan is gone.
    return NativeHostRegistration::BuildUserPlan(os, home, std::nullopt, "/x", Ids{IdA}, Ids{}).Files().front().Path();
  };
  EXPECT_EQ(firstPath(TargetOs::Linux, "/home/ana/"),
            "/home/ana/.config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json");
  // The empty home must not produce a leading slash, which would turn the path into an absolute
  // one under the root folder.
  EXPECT_EQ(firstPath(TargetOs::Linux, ""), ".config/google-chrome/NativeMessagingHosts/pt.zentravo.kovra.json");
  EXPECT_EQ(firstPath(static_cast<TargetOs>(7), "/h"), firstPath(TargetOs::Linux, "/h"));
}

TEST(NativeHostRegistrationTest, MacOsUserPlan) {
  const RegistrationPlan plan =
      NativeHostRegistration::BuildUserPlan(TargetOs::MacOs, "/Users/ana", std::nullopt, "/x", Ids{IdA}, Ids{"f@x"});
  const std::string chromium = NativeHostRegistration::ChromiumManifestJson("/x", Ids{IdA});
  const std::string firefox = NativeHostRegistration::FirefoxManifestJson("/x", Ids{"f@x"});
  const std::string base = "/Users/ana/Library/Application Support/";
  // Folder names differ from Linux in more than the base: Google/Chrome and Microsoft Edge replace
  // google-chrome and microsoft-edge, and Mozilla uses NativeMessagingHosts like the others.
  EXPECT_EQ(plan, RegistrationPlan(
                      {
                          ManifestFile(base + "Google/Chrome/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
                          ManifestFile(base + "Chromium/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
                          ManifestFile(base + "Microsoft Edge/NativeMessagingHosts/pt.zentravo.kovra.json", chromium),
                          ManifestFile(base + "Mozilla/NativeMessagingHosts/pt.zentravo.kovra.json", firefox),
                      },
                      {}));
}

TEST(NativeHostRegistrationTest, WindowsUserPlanHasRegistryEntries) {
  // The home folder is passed but appears in no result: on Windows the base is the local
  // application data folder.
  const RegistrationPlan plan = NativeHostRegistration::BuildUserPlan(
      TargetOs::Windows, "/ignored", std::string("C:\\Users\\ana\\AppData\\Local"), "C:\\k\\zentravo-kovra.exe",
      Ids{IdA}, Ids{"f@x"});
  // The given folder keeps its backslashes and the rest is joined with forward slashes. The same
  // mixed form has to appear in the files and in the registry entries.
  const std::string folder = "C:\\Users\\ana\\AppData\\Local/Zentravo/Kovra/";
  // Both manifests share one folder, so the file names need the chromium and firefox parts to stay
  // apart. On Linux and macOS the folders already separate them.
  const std::string chromiumPath = folder + "pt.zentravo.kovra.chromium.json";
  const std::string firefoxPath = folder + "pt.zentravo.kovra.firefox.json";
  EXPECT_EQ(plan.Files(), (std::vector<ManifestFile>{
                              ManifestFile(chromiumPath, NativeHostRegistration::ChromiumManifestJson(
                                                             "C:\\k\\zentravo-kovra.exe", Ids{IdA})),
                              ManifestFile(firefoxPath, NativeHostRegistration::FirefoxManifestJson(
                                                            "C:\\k\\zentravo-kovra.exe", Ids{"f@x"})),
                          }));
  // Two files serve three entries. Chrome and Edge point to the same Chromium manifest, and the
  // entry's path must equal the file's path, because the registry is how these browsers find it.
  EXPECT_EQ(plan.RegistryEntries(),
            (std::vector<RegistryEntry>{
                RegistryEntry("Software\\Google\\Chrome\\NativeMessagingHosts\\pt.zentravo.kovra", chromiumPath),
                RegistryEntry("Software\\Microsoft\\Edge\\NativeMessagingHosts\\pt.zentravo.kovra", chromiumPath),
                RegistryEntry("Software\\Mozilla\\NativeMessagingHosts\\pt.zentravo.kovra", firefoxPath),
            }));
}

TEST(NativeHostRegistrationTest, WindowsNeedsLocalAppDataButAnIdErrorComesFirst) {
  // A missing value and an empty one are treated alike and give the same error.
  for (const std::optional<std::string>& localAppData :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const auto error = ArgumentErrorOf([&] {
      (void)NativeHostRegistration::BuildUserPlan(TargetOs::Windows, "/h", localAppData, "/x", Ids{IdA}, Ids{});
    });
    EXPECT_EQ(error.ParamName(), "localAppData");
    EXPECT_EQ(error.Message(), "LOCALAPPDATA is required on Windows. (Parameter 'localAppData')");
  }
  // Two things are wrong in this call, the absent folder and the id "bad". The id is reported, so
  // the ids are checked before the folder is required.
  const auto error = ArgumentErrorOf([&] {
    (void)NativeHostRegistration::BuildUserPlan(TargetOs::Windows, "/h", std::nullopt, "/x", Ids{"bad"}, Ids{});
  });
  EXPECT_EQ(error.ParamName(), "chromiumExtensionIds");
}

TEST(NativeHostRegistrationTest, LinuxSystemManifests) {
  const std::string chromium = NativeHostRegistration::ChromiumManifestJson("/opt/k", Ids{IdA});
  const std::string firefox = NativeHostRegistration::FirefoxManifestJson("/opt/k", Ids{"f@x"});
  // Firefox appears twice, under lib and lib64, with the same text, so four browsers give five
  // files.
  const std::vector<ManifestFile> expected{
      ManifestFile("/etc/opt/chrome/native-messaging-hosts/pt.zentravo.kovra.json", chromium),
      ManifestFile("/etc/chromium/native-messaging-hosts/pt.zentravo.kovra.json", chromium),
      ManifestFile("/etc/opt/edge/native-messaging-hosts/pt.zentravo.kovra.json", chromium),
      ManifestFile("/usr/lib/mozilla/native-messaging-hosts/pt.zentravo.kovra.json", firefox),
      ManifestFile("/usr/lib64/mozilla/native-messaging-hosts/pt.zentravo.kovra.json", firefox),
  };
  EXPECT_EQ(NativeHostRegistration::BuildSystemManifests(TargetOs::Linux, "/opt/k", Ids{IdA}, Ids{"f@x"}), expected);
  // An operating system value outside the named ones is handled as Linux, as in the user plan.
  EXPECT_EQ(NativeHostRegistration::BuildSystemManifests(static_cast<TargetOs>(5), "/opt/k", Ids{IdA}, Ids{"f@x"}),
            expected);
}

TEST(NativeHostRegistrationTest, MacOsSystemManifests) {
  const std::vector<ManifestFile> files =
      NativeHostRegistration::BuildSystemManifests(TargetOs::MacOs, "/opt/k", Ids{IdA}, Ids{"f@x"});
  std::vector<std::string> paths;
  for (const ManifestFile& file : files) {
    paths.push_back(file.Path());
  }
  // Chrome and Edge sit directly under /Library, while Chromium and Mozilla go below Application
  // Support. The system paths are therefore not the user paths with another base.
  EXPECT_THAT(paths, ElementsAre("/Library/Google/Chrome/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Application Support/Chromium/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Microsoft/Edge/NativeMessagingHosts/pt.zentravo.kovra.json",
                                 "/Library/Application Support/Mozilla/NativeMessagingHosts/pt.zentravo.kovra.json"));
  // Index 2 is the last Chromium-based entry and index 3 is Firefox, so these two checks cover the
  // point where the text changes.
  EXPECT_EQ(files[2].Json(), NativeHostRegistration::ChromiumManifestJson("/opt/k", Ids{IdA}));
  EXPECT_EQ(files[3].Json(), NativeHostRegistration::FirefoxManifestJson("/opt/k", Ids{"f@x"}));
}

TEST(NativeHostRegistrationTest, SystemManifestErrors) {
  struct Case {
    TargetOs os;
    std::string path;
    Ids chromium;
    std::string message;
  };
  // The rows fix the order of the checks: operating system, then path, then ids. The first row is
  // wrong in all three and reports the system. The second has a relative path and a bad id and
  // reports the path. An empty path counts as not absolute, and the bad id is named once the other
  // two are right.
  for (const Case& c : std::vector<Case>{
           {TargetOs::Windows, "zentravo-kovra", Ids{"bad"},
            "Windows has no system package layout: the MSI registers the host. (Parameter 'os')"},
           {TargetOs::Linux, "zentravo-kovra", Ids{"bad"},
            "'zentravo-kovra' is not an absolute path (required on Linux and macOS). (Parameter 'executablePath')"},
           {TargetOs::MacOs, "", Ids{IdA},
            "'' is not an absolute path (required on Linux and macOS). (Parameter 'executablePath')"},
           {TargetOs::Linux, "/k", Ids{"bad"},
            "'bad' is not a Chrome/Edge extension id (32 letters a-p). (Parameter 'chromiumExtensionIds')"},
       }) {
    const auto error =
        ArgumentErrorOf([&] { (void)NativeHostRegistration::BuildSystemManifests(c.os, c.path, c.chromium, Ids{}); });
    EXPECT_EQ(error.Message(), c.message);
  }
}

TEST(NativeHostRegistrationTest, RecordsCompareByValueAndListTheirMembers) {
  const ChromiumHostManifest manifest{"n", "d", "/p", "stdio", {"o1", "o2"}};
  EXPECT_EQ(manifest, (ChromiumHostManifest{"n", "d", "/p", "stdio", {"o1", "o2"}}));
  EXPECT_NE(manifest, (ChromiumHostManifest{"n", "d", "/p", "stdio", {"o1"}}));
  EXPECT_EQ(manifest.ToString(),
            "ChromiumHostManifest { Name = n, Description = d, Path = /p, Type = stdio, AllowedOrigins = [o1, o2] }");
  // The plan's text nests that of its members, with lists in square brackets. The Json value {} is
  // printed as it is, without quotes, so its braces stand directly before the record's own closing
  // brace.
  EXPECT_EQ(RegistrationPlan({ManifestFile("/a", "{}")}, {RegistryEntry("K", "/a")}).ToString(),
            "RegistrationPlan { Files = [ManifestFile { Path = /a, Json = {} }], "
            "RegistryEntries = [RegistryEntry { KeyPath = K, ManifestPath = /a }] }");
}

}  // namespace
}  // namespace Zentravo::Kovra::Registration
