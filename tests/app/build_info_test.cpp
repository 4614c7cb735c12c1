/*
 * Checks how the extension identifiers embedded in a build are looked up, trimmed, merged and
 * demanded. Most tests hand BuildInfo a list of key/value pairs of their own, so their results do
 * not depend on what this build was given; the first test alone reads the embedded pairs. The
 * groups follow the path of the data: a single value by key, then the two store values as one
 * list, then that list with the caller's extras, which must not end up empty.
 */
#include "app/build_info.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "tests/fixtures/param_text.hpp"

namespace Zentravo::Kovra {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Pair = BuildInfo::MetadataPair;

constexpr std::string_view ChromeKey = BuildInfo::ChromeStoreExtensionIdKey;
constexpr std::string_view EdgeKey = BuildInfo::EdgeStoreExtensionIdKey;

// Compared in full by the last test, so a change of wording in the program has to be repeated
// here. The pieces join into one line, which is why all but the last end in a space.
const std::string MissingIdsMessage =
    "o canal de produção precisa dos IDs das extensões publicadas: compile com "
    "-DKOVRA_CHROME_STORE_EXTENSION_ID=… -DKOVRA_EDGE_STORE_EXTENSION_ID=… "
    "(no CI: KOVRA_CHROME_STORE_EXTENSION_ID e KOVRA_EDGE_STORE_EXTENSION_ID) "
    "ou passe --chrome-extension-id/--edge-extension-id";

TEST(BuildInfoTest, ConstantsAndEmbeddedKeys) {
  // These two expectations tie the suite to a production release build; with another channel or
  // build name the test fails.
  EXPECT_EQ(BuildInfo::Channel, "prod");
  EXPECT_EQ(BuildInfo::Build, "release");
  EXPECT_EQ(ChromeKey, "Zentravo.ChromeStoreExtensionId");
  EXPECT_EQ(EdgeKey, "Zentravo.EdgeStoreExtensionId");
  // Whatever this build was given, the members read the embedded pairs.
  EXPECT_EQ(BuildInfo::ChromeStoreExtensionId(), BuildInfo::GetMetadata(ChromeKey));
  EXPECT_EQ(BuildInfo::EdgeStoreExtensionId(), BuildInfo::GetMetadata(EdgeKey));
  // The overload without arguments must give the same list as the one that is handed the embedded
  // pairs, so what the later tests prove with their own pairs holds for it too.
  EXPECT_EQ(BuildInfo::ChromiumExtensionIds(), BuildInfo::ChromiumExtensionIds(BuildInfo::EmbeddedMetadata()));
}

struct MetadataCase {
  std::string_view value;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MetadataCase.
void PrintTo(const MetadataCase& testCase, std::ostream* out) {
  *out << Tests::Fixtures::ParamText(testCase.value) << " gives " << Tests::Fixtures::ParamText(testCase.expected);
}

class GetMetadataTest : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(GetMetadataTest, TrimsWhiteSpaceAtBothEnds) {
  const std::vector<Pair> metadata{{ChromeKey, GetParam().value}};
  EXPECT_EQ(BuildInfo::GetMetadata(metadata, ChromeKey), GetParam().expected);
}

// Trimming has to work on whole characters, not bytes. "ą" is C4 85 and shares its last byte with
// U+0085 (C2 85); "é" is C3 A9 and shares its last byte with U+2029 (E2 80 A9). Cutting such a
// byte would leave half a letter. Space inside the value, as in "a b", stays.
INSTANTIATE_TEST_SUITE_P(Values, GetMetadataTest,
                         ::testing::Values(MetadataCase{"abc", "abc"}, MetadataCase{"  abc  ", "abc"},
                                           MetadataCase{"\t\r\nabc\n", "abc"}, MetadataCase{"a b", "a b"},
                                           MetadataCase{"   ", ""}, MetadataCase{"", ""},
                                           // No-break space, em space, ideographic space.
                                           MetadataCase{"\u00A0abc\u2003\u3000", "abc"},
                                           // Letters whose encodings end in bytes of such spaces stay.
                                           MetadataCase{"é", "é"}, MetadataCase{" ą ", "ą"}));

TEST(BuildInfoTest, GetMetadataMatchesTheKeyExactlyAndTakesTheFirstPair) {
  // The same key stands twice with different values, so the result shows which pair wins. An
  // absent key gives an empty string, just like a blank value: callers cannot tell the two apart.
  const std::vector<Pair> metadata{{"other", "x"}, {ChromeKey, "first"}, {ChromeKey, "second"}};
  EXPECT_EQ(BuildInfo::GetMetadata(metadata, ChromeKey), "first");
  EXPECT_EQ(BuildInfo::GetMetadata(metadata, "zentravo.chromestoreextensionid"), "");
  EXPECT_EQ(BuildInfo::GetMetadata(metadata, "missing"), "");
  EXPECT_EQ(BuildInfo::GetMetadata({}, ChromeKey), "");
}

struct IdsCase {
  std::string_view chrome;
  std::string_view edge;
  std::vector<std::string> expected;
};

void PrintTo(const IdsCase& testCase, std::ostream* out) {
  *out << "Chrome " << Tests::Fixtures::ParamText(testCase.chrome) << ", Edge " << Tests::Fixtures::ParamText(testCase.edge);
}

class ChromiumExtensionIdsTest : public ::testing::TestWithParam<IdsCase> {};

TEST_P(ChromiumExtensionIdsTest, ChromeThenEdgeWithoutEmptiesOrRepetition) {
  const std::vector<Pair> metadata{{ChromeKey, GetParam().chrome}, {EdgeKey, GetParam().edge}};
  EXPECT_THAT(BuildInfo::ChromiumExtensionIds(metadata), ElementsAreArray(GetParam().expected));
}

// Values are trimmed before they are compared: " c" and "c " become one "c". The comparison
// respects case, so "c" and "C" both stay, and a value that trims to nothing adds no entry.
INSTANTIATE_TEST_SUITE_P(Values, ChromiumExtensionIdsTest,
                         ::testing::Values(IdsCase{"c", "e", {"c", "e"}}, IdsCase{"c", "c", {"c"}},
                                           IdsCase{" c", "c ", {"c"}}, IdsCase{"c", "C", {"c", "C"}},
                                           IdsCase{"", "e", {"e"}}, IdsCase{"c", "", {"c"}}, IdsCase{"", "", {}},
                                           IdsCase{"  ", "\t", {}}));

TEST(BuildInfoTest, RequireAppendsExtrasAndDropsEveryRepetition) {
  const std::vector<Pair> both{{ChromeKey, "c"}, {EdgeKey, "e"}};
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds(both, std::vector<std::string>{"c"}), ElementsAre("c", "e"));
  // Starting from c, e: x is new and appended, e is already there, the second x is dropped, y is
  // appended, c is already there. The result is c, e, x, y, so build identifiers keep their place
  // ahead of the extras.
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds(both, std::vector<std::string>{"x", "e", "x", "y", "c"}),
              ElementsAre("c", "e", "x", "y"));
  // Extras are taken as given: an empty one is an identifier like any other.
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds(both, std::vector<std::string>{"", ""}),
              ElementsAre("c", "e", ""));
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds(both, {}), ElementsAre("c", "e"));
}

TEST(BuildInfoTest, RequireWithoutBuildIdsTakesTheExtras) {
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds({}, std::vector<std::string>{"x"}), ElementsAre("x"));
  // One empty extra is enough to avoid the usage error: what counts is that the list has an entry,
  // not that the entry has text.
  EXPECT_THAT(BuildInfo::RequireChromiumExtensionIds({}, std::vector<std::string>{""}), ElementsAre(""));
}

TEST(BuildInfoTest, RequireFailsWhenNobodySuppliesAnId) {
  // Both keys are present, but their values trim to nothing, so they count as not supplied. With
  // no extras either, the list is empty and the call has to throw.
  const std::vector<Pair> blank{{ChromeKey, " "}, {EdgeKey, ""}};
  try {
    (void)BuildInfo::RequireChromiumExtensionIds(blank, {});
    // Reached only if nothing was thrown; without it a call that returns normally would pass the
    // test.
    FAIL() << "no usage error";
  } catch (const Cli::CliUsageException& error) {
    EXPECT_EQ(error.Message(), MissingIdsMessage);
  }
}

}  // namespace
}  // namespace Zentravo::Kovra
