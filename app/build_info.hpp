#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra {

// Facts fixed when the program was built: the store identifiers of the browser extension
// (from the metadata pairs the build embeds), the release channel and the build kind.
//
// Each operation also comes in a form that takes the metadata pairs, so that other builds'
// metadata can be checked without changing anything global.
class BuildInfo {
 public:
  using MetadataPair = BuildSettings::MetadataPair;
  using Metadata = std::span<const MetadataPair>;

  BuildInfo() = delete;

  static constexpr std::string_view Channel = "prod";
  static constexpr std::string_view Build = "release";

  static constexpr std::string_view ChromeStoreExtensionIdKey = "Zentravo.ChromeStoreExtensionId";
  static constexpr std::string_view EdgeStoreExtensionIdKey = "Zentravo.EdgeStoreExtensionId";

  // The pairs this program was built with.
  [[nodiscard]] static Metadata EmbeddedMetadata() noexcept;

  // The value of the first pair with exactly this key, white space trimmed at both ends;
  // empty when no pair has the key.
  [[nodiscard]] static std::string GetMetadata(std::string_view key);
  [[nodiscard]] static std::string GetMetadata(Metadata metadata, std::string_view key);

  [[nodiscard]] static const std::string& ChromeStoreExtensionId();
  [[nodiscard]] static const std::string& EdgeStoreExtensionId();

  // The Chrome identifier, then the Edge one, each left out when empty and the Edge one
  // also when it equals the Chrome one.
  [[nodiscard]] static std::vector<std::string> ChromiumExtensionIds();
  [[nodiscard]] static std::vector<std::string> ChromiumExtensionIds(Metadata metadata);

  // ChromiumExtensionIds followed by `extra` (kept as given, empty texts included), every
  // repetition after the first removed. Throws CliUsageException, telling how to supply the
  // identifiers, when the result would be empty.
  [[nodiscard]] static std::vector<std::string> RequireChromiumExtensionIds(std::span<const std::string> extra);
  [[nodiscard]] static std::vector<std::string> RequireChromiumExtensionIds(Metadata metadata,
                                                                            std::span<const std::string> extra);

 private:
  [[nodiscard]] static std::vector<std::string> Combine(std::string_view chrome, std::string_view edge);
  [[nodiscard]] static std::vector<std::string> Require(std::span<const std::string> ids,
                                                        std::span<const std::string> extra);
};

}  // namespace Zentravo::Kovra
