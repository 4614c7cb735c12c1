#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_node.hpp"
#include "core/protocol/protocol_results.hpp"

// The request bodies that "sign" sends to the signing server, and the two ways it reads the
// loosely shaped answers they are made from. Member names are written exactly as below,
// whatever spelling the answers used.
namespace Zentravo::Kovra::Cli::SignRequests {

// A copy of the member (found as SignApi::Prop finds it), JSON null when it is absent or null.
[[nodiscard]] Core::Json::JsonNode CopyMember(const Core::Json::JsonNode* node, std::string_view name);

// The member when it is an array, else no elements.
[[nodiscard]] std::span<const Core::Json::JsonNode> ArrayMember(const Core::Json::JsonNode* node,
                                                                    std::string_view name);

// A random (version 4) GUID from the cryptographic random source, in 36 lower-case characters.
[[nodiscard]] std::string NewJobId();
// The GUID text of 16 random bytes, once its version and variant bits are set.
[[nodiscard]] std::string FormatJobId(std::array<std::uint8_t, 16> bytes);

// POST /api/Sign/initiate: the job, the certificate chain (base64 DER, leaf first) and the one
// document with the place of the first zone.
[[nodiscard]] Core::Json::JsonNode InitiateBody(const std::string& jobId, const std::string& code,
                                                    const std::vector<std::string>& chain,
                                                    const Core::Json::JsonNode* document,
                                                    const std::string& documentName,
                                                    const Core::Json::JsonNode* firstZone);

// POST /api/Sign/confirm: the signatures in the order of the sign result.
[[nodiscard]] Core::Json::JsonNode ConfirmBody(const std::string& code,
                                                   const std::optional<Core::Json::JsonNode>& signatureName,
                                                   const Core::Protocol::SignResult& result);

// PUT /api/Sign/document/submit: the recipient's fields, every zone in order.
[[nodiscard]] Core::Json::JsonNode SubmitBody(const Core::Json::JsonNode* recipient,
                                                  std::span<const Core::Json::JsonNode> zones,
                                                  const Core::Json::JsonNode* finalStatus);

}  // namespace Zentravo::Kovra::Cli::SignRequests
