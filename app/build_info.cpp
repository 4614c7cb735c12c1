/*
 * Looks up the two store identifiers among the key/value pairs the build embeds, and turns them
 * into the list of extension identifiers that may talk to the host. GetMetadata finds one value,
 * Combine joins the two store values, and Require adds the caller's extras, removes repetitions
 * and refuses an empty result. The forms without a metadata argument use the embedded pairs
 * through values cached on first use, while the others search the pairs they are given on each
 * call.
 */
#include "app/build_info.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/cli/cli_usage_exception.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra {

namespace {

// How the build receives the two store identifiers, and the pipeline variables that feed
// them (cmake/BuildSettings.cmake reads the environment variables of the same names).
constexpr std::string_view ChromeBuildSetting = "-DKOVRA_CHROME_STORE_EXTENSION_ID";
constexpr std::string_view EdgeBuildSetting = "-DKOVRA_EDGE_STORE_EXTENSION_ID";
constexpr std::string_view ChromePipelineVariable = "KOVRA_CHROME_STORE_EXTENSION_ID";
constexpr std::string_view EdgePipelineVariable = "KOVRA_EDGE_STORE_EXTENSION_ID";

// The text names both ways of supplying the identifiers at build time and the two command-line
// options. It is put together from the constants above, so renaming a setting there also changes
// what the user is told.
std::string MissingIdsMessage() {
  std::string message = "o canal de produção precisa dos IDs das extensões publicadas: compile com ";
  message += ChromeBuildSetting;
  message += "=… ";
  message += EdgeBuildSetting;
  message += "=… (no CI: ";
  message += ChromePipelineVariable;
  message += " e ";
  message += EdgePipelineVariable;
  message += ") ou passe --chrome-extension-id/--edge-extension-id";
  return message;
}

}  // namespace

BuildInfo::Metadata BuildInfo::EmbeddedMetadata() noexcept { return BuildSettings::Metadata; }

std::string BuildInfo::GetMetadata(std::string_view key) { return GetMetadata(EmbeddedMetadata(), key); }

std::string BuildInfo::GetMetadata(Metadata metadata, std::string_view key) {
  const auto found = std::ranges::find(metadata, key, &MetadataPair::Key);
  // A pair whose value is blank gives the same empty text as a missing pair, so callers cannot
  // tell the two apart.
  return found == metadata.end() ? std::string() : std::string(Core::Runtime::Text::TrimWhiteSpace(found->Value));
}

const std::string& BuildInfo::ChromeStoreExtensionId() {
  // The lookup runs once, on the first call, and C++ makes that initialisation thread-safe. The
  // returned reference stays valid until the program's statics are destroyed.
  static const std::string id = GetMetadata(ChromeStoreExtensionIdKey);
  return id;
}

const std::string& BuildInfo::EdgeStoreExtensionId() {
  static const std::string id = GetMetadata(EdgeStoreExtensionIdKey);
  return id;
}

std::vector<std::string> BuildInfo::ChromiumExtensionIds() {
  return Combine(ChromeStoreExtensionId(), EdgeStoreExtensionId());
}

std::vector<std::string> BuildInfo::ChromiumExtensionIds(Metadata metadata) {
  return Combine(GetMetadata(metadata, ChromeStoreExtensionIdKey), GetMetadata(metadata, EdgeStoreExtensionIdKey));
}

std::vector<std::string> BuildInfo::RequireChromiumExtensionIds(std::span<const std::string> extra) {
  return Require(ChromiumExtensionIds(), extra);
}

std::vector<std::string> BuildInfo::RequireChromiumExtensionIds(Metadata metadata, std::span<const std::string> extra) {
  return Require(ChromiumExtensionIds(metadata), extra);
}

std::vector<std::string> BuildInfo::Combine(std::string_view chrome, std::string_view edge) {
  std::vector<std::string> ids;
  if (!chrome.empty()) {
    ids.emplace_back(chrome);
  }
  // With "a" and "a" the list is {"a"}; with "" and "b" it is {"b"}. The comparison is exact, so
  // texts that differ in case count as two identifiers.
  if (!edge.empty() && edge != chrome) {
    ids.emplace_back(edge);
  }
  return ids;
}

std::vector<std::string> BuildInfo::Require(std::span<const std::string> ids, std::span<const std::string> extra) {
  std::vector<std::string> unique;
  unique.reserve(ids.size() + extra.size());
  const auto keepFirst = [&unique](const std::string& id) {
    // A linear search keeps the order of first appearance, which a set would lose: ids {a, b} with
    // extra {b, c, a} gives {a, b, c}.
    if (std::ranges::find(unique, id) == unique.end()) {
      unique.push_back(id);
    }
  };
  std::ranges::for_each(ids, keepFirst);
  std::ranges::for_each(extra, keepFirst);
  if (unique.empty()) {
    throw Cli::CliUsageException(MissingIdsMessage());
  }
  return unique;
}

}  // namespace Zentravo::Kovra
