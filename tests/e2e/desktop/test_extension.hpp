#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Zentravo::Kovra::Tests::Desktop {

// The id Chromium gives an extension whose manifest carries `base64Key` (the base64 DER of
// its public key): the first 32 hexadecimal digits of the key's SHA-256, each digit 0-f
// written as a letter a-p.
[[nodiscard]] std::string ChromiumExtensionId(std::string_view base64Key);

// The committed test extension (tests/e2e/extension): a service worker that connects to the
// native host, sends the session's requests one by one, each after the previous answer,
// and posts everything it received to the session's report address.
class TestExtension {
 public:
  TestExtension() = delete;

  // The id that its manifest's "key" gives it.
  [[nodiscard]] static std::string Id();

  // Copies the extension to `target` and writes the session file its worker reads first:
  // the report address and the requests, each a JSON object text, in sending order.
  static void Install(const std::filesystem::path& target, const std::string& reportUrl,
                      const std::vector<std::string>& requests);
};

}  // namespace Zentravo::Kovra::Tests::Desktop
