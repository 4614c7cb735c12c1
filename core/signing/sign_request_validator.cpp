#include "core/signing/sign_request_validator.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/prompts/safe_text.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Core::Signing {

namespace {

using Protocol::KovraException;

constexpr std::size_t MaxIdLength = 128;
constexpr std::size_t MaxHashes = 50;
constexpr std::size_t MaxDocumentNameLength = 260;
constexpr std::string_view RequiredHashFunction = "SHA-256";

// Room for one more group than a SHA-256 hash needs, so that a text slightly too long is
// still decoded and refused for its size, and a longer one is refused before decoding.
constexpr std::size_t DecodeBufferSize = 35;

// Counts UTF-16 units, not bytes or characters: 64 code points above U+FFFF make 128 and pass, 65
// make 130 and fail. White space alone passes.
bool HasIdLength(const std::string& text) {
  const std::size_t length = Runtime::Text::Utf16Length(text);
  return length >= 1 && length <= MaxIdLength;
}

// A missing name fails here, which lets Validate dereference every name later. The blank test also
// refuses an empty text, so only the upper bound is left to check.
bool IsValidDocumentName(const std::optional<std::string>& name) {
  return name && !Runtime::Text::IsBlank(*name) && Runtime::Text::Utf16Length(*name) <= MaxDocumentNameLength &&
         !Prompts::SafeText::ContainsUnsafe(*name);
}

// Compares each id with those accepted so far. Under the caller's limit of 50 entries that is at
// most 1225 comparisons, so the size must be checked before this call.
std::vector<ValidatedHash> ValidateHashes(const std::vector<std::optional<Protocol::HashToSign>>& entries) {
  std::vector<ValidatedHash> hashes;
  hashes.reserve(entries.size());
  for (const auto& entry : entries) {
    const bool usableId = entry && entry->Id && HasIdLength(*entry->Id) &&
                          std::none_of(hashes.begin(), hashes.end(),
                                       [&](const ValidatedHash& earlier) { return earlier.Id() == *entry->Id; });
    if (!usableId) {
      throw KovraException::InvalidArgument("Each hash needs a unique, non-empty id.");
    }
    hashes.emplace_back(*entry->Id, SignRequestValidator::DecodeHash(entry->Hash));
  }
  return hashes;
}

}  // namespace

ValidatedSignRequest SignRequestValidator::Validate(const Protocol::SignArguments& arguments) {
  if (!arguments.CertificateId || !HasIdLength(*arguments.CertificateId)) {
    throw KovraException::InvalidArgument("certificateId is required.");
  }
  if (arguments.HashFunction != RequiredHashFunction) {
    throw KovraException::InvalidArgument("hashFunction must be SHA-256.");
  }
  if (!arguments.Hashes || arguments.Hashes->empty() || arguments.Hashes->size() > MaxHashes) {
    throw KovraException::InvalidArgument("hashes must have between 1 and " + std::to_string(MaxHashes) + " entries.");
  }
  std::vector<ValidatedHash> hashes = ValidateHashes(*arguments.Hashes);

  const auto& documents = arguments.Documents;
  if (!documents || documents->empty() || documents->size() > MaxHashes) {
    throw KovraException::InvalidArgument("documents must list the documents being signed.");
  }
  if (!std::all_of(documents->begin(), documents->end(), IsValidDocumentName)) {
    throw KovraException::InvalidArgument("Invalid document name.");
  }
  if (documents->size() != hashes.size()) {
    throw KovraException::InvalidArgument(
        "documents must have exactly one name per hash (one signature per document).");
  }
  std::vector<std::string> names;
  names.reserve(documents->size());
  for (const auto& name : *documents) {
    names.push_back(*name);
  }
  return ValidatedSignRequest(*arguments.CertificateId, std::move(hashes), std::move(names));
}

ValidatedSignRequest SignRequestValidator::Validate(const std::optional<Protocol::SignArguments>& arguments) {
  if (!arguments) {
    throw Runtime::ArgumentNullException("arguments");
  }
  return Validate(*arguments);
}

ValidatedHash::HashBytes SignRequestValidator::DecodeHash(const std::optional<std::string>& hash) {
  if (!hash || hash->empty()) {
    throw KovraException::InvalidArgument("hash is required.");
  }
  std::array<std::uint8_t, DecodeBufferSize> buffer{};
  const auto decoded = Runtime::Base64::DecodeInto(*hash, buffer);
  // The 44 characters of a 32-byte hash end in one padding sign; 44 without padding would stand
  // for 33 bytes and fail here.
  if (!decoded || *decoded != ValidatedHash::HashSize) {
    throw KovraException::InvalidArgument("hash must be exactly 32 bytes (SHA-256), base64.");
  }
  ValidatedHash::HashBytes bytes{};
  std::copy_n(buffer.begin(), bytes.size(), bytes.begin());
  return bytes;
}

}  // namespace Zentravo::Kovra::Core::Signing
