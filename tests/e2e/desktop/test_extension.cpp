/*
 * Derives the id Chromium gives the test extension and lays out a copy of it for one session. Both
 * steps use the same source directory, so the id computed from its manifest also holds for the
 * installed copy, whose manifest is copied unchanged. Neither keeps state, so they can run in
 * either order.
 */
#include "tests/e2e/desktop/test_extension.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/json/json_reader.hpp"
#include "core/runtime/base64.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

const std::filesystem::path SourceDir = KOVRA_TEST_EXTENSION_DIR;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string ChromiumExtensionId(std::string_view base64Key) {
  const auto der = Core::Runtime::Base64::Decode(base64Key);
  if (!der) {
    throw std::invalid_argument("the extension key is not base64");
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(der->data(), der->size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  std::string id;
  // The first 16 digest bytes give 32 letters, high half before low: a byte 0x3F becomes 'd' then
  // 'p'.
  for (std::size_t i = 0; i < 16; ++i) {
    id.push_back(static_cast<char>('a' + (digest[i] >> 4U)));
    id.push_back(static_cast<char>('a' + (digest[i] & 0x0FU)));
  }
  return id;
}

std::string TestExtension::Id() {
  const auto manifest = Core::Json::JsonReader::Parse(ReadFile(SourceDir / "manifest.json"));
  const auto key = manifest.Find("key");
  if (!key) {
    throw std::runtime_error("the test extension's manifest has no key");
  }
  return ChromiumExtensionId(key->GetString());
}

void TestExtension::Install(const std::filesystem::path& target, const std::string& reportUrl,
                            const std::vector<std::string>& requests) {
  std::filesystem::create_directories(target);
  for (const char* name : {"manifest.json", "background.js"}) {
    // Without options copy_file throws when the destination exists, so `target` must not already
    // hold these files.
    std::filesystem::copy_file(SourceDir / name, target / name);
  }
  // The address is plain ASCII and the requests are JSON already: spliced as they are.
  std::string session = "{\"reportUrl\":\"" + reportUrl + "\",\"requests\":[";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The comma precedes each request but the first; an empty list leaves a valid [].
    session += (i == 0 ? "" : ",") + requests[i];
  }
  session += "]}";
  std::ofstream file(target / "session.json", std::ios::binary);
  file << session;
  // Flushing here brings out buffered write errors before the check, which also catches a failed
  // open.
  if (!file.flush()) {
    throw std::runtime_error("cannot write the extension's session");
  }
}

}  // namespace Zentravo::Kovra::Tests::Desktop
