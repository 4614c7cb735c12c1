/*
 * Builds the JSON bodies of the signing requests from answers whose members may be missing, and
 * makes the job ids. Answer data reaches a body through CopyMember, which finds a member with
 * SignApi::Prop and deep-copies it with SignApi::Clone, so the body owns its values and a missing
 * one becomes JSON null instead of an error. Each builder completes the inner objects and arrays
 * first, then moves them into the one that encloses them.
 */
#include "app/cli/server/sign_requests.hpp"

#include <openssl/rand.h>

#include "app/cli/server/sign_api.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/hex.hpp"

namespace Zentravo::Kovra::Cli::SignRequests {

namespace {

using Core::Json::JsonNode;

}  // namespace

JsonNode CopyMember(const JsonNode* node, std::string_view name) {
  // Prop also tries the name with its first letter upper-cased, so asking for "id" finds "Id" when
  // there is no "id". A null node passes through Prop and Clone and ends as JSON null.
  std::optional<JsonNode> copy = SignApi::Clone(SignApi::Prop(node, name));
  return copy ? std::move(*copy) : JsonNode::Null();
}

std::span<const JsonNode> ArrayMember(const JsonNode* node, std::string_view name) {
  const JsonNode* member = SignApi::Prop(node, name);
  if (member == nullptr || !member->IsArray()) {
    return {};
  }
  // The elements are not copied: the span is valid only while the node lives and its array is
  // unchanged.
  return member->Items();
}

std::string NewJobId() {
  std::array<std::uint8_t, 16> bytes{};
  // RAND_bytes returns 1 only on success; on any other result the zero-filled array must not
  // become an id, since such ids would repeat.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot make a random job id");
  }
  return FormatJobId(bytes);
}

std::string FormatJobId(std::array<std::uint8_t, 16> bytes) {
  // The high half of byte 6 becomes the version digit 4, and the low half stays random: 0xAB turns
  // into 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, so the fourth group starts with 8, 9, a or b: 0xFF turns
  // into 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::span<const std::uint8_t> all(bytes);
  const auto hex = [](std::span<const std::uint8_t> group) {
    return Core::Runtime::HexText(group, Core::Runtime::HexCase::Lower);
  };
  // The groups of 8, 4, 4, 4 and 12 digits of a GUID's text.
  return hex(all.subspan(0, 4)) + '-' + hex(all.subspan(4, 2)) + '-' + hex(all.subspan(6, 2)) + '-' +
         hex(all.subspan(8, 2)) + '-' + hex(all.subspan(10));
}

JsonNode InitiateBody(const std::string& jobId, const std::string& code, const std::vector<std::string>& chain,
                      const JsonNode* document, const std::string& documentName, const JsonNode* firstZone) {
  JsonNode chainTexts = JsonNode::Array();
  for (const std::string& certificate : chain) {
    chainTexts.Add(JsonNode::String(certificate));
  }

  // Without a zone or its bounds this is null, and the copies below then yield JSON null, so
  // formField still carries all five members.
  const JsonNode* bounds = SignApi::Prop(firstZone, "bounds");
  JsonNode formField = JsonNode::Object();
  formField.Set("x", CopyMember(bounds, "x"));
  formField.Set("y", CopyMember(bounds, "y"));
  formField.Set("width", CopyMember(bounds, "width"));
  formField.Set("height", CopyMember(bounds, "height"));
  formField.Set("pageNumber", CopyMember(firstZone, "pageNumber"));

  JsonNode documentEntry = JsonNode::Object();
  documentEntry.Set("documentId", CopyMember(document, "id"));
  documentEntry.Set("name", JsonNode::String(documentName));
  documentEntry.Set("type", JsonNode::String("application/pdf"));
  documentEntry.Set("userId", CopyMember(document, "userId"));
  documentEntry.Set("formField", std::move(formField));
  JsonNode documents = JsonNode::Array();
  documents.Add(std::move(documentEntry));

  JsonNode body = JsonNode::Object();
  body.Set("jobId", JsonNode::String(jobId));
  body.Set("provider", JsonNode::Number(2));
  body.Set("signCode", JsonNode::String(code));
  body.Set("certificateChainBase64", std::move(chainTexts));
  body.Set("documents", std::move(documents));
  return body;
}

JsonNode ConfirmBody(const std::string& code, const std::optional<JsonNode>& signatureName,
                     const Core::Protocol::SignResult& result) {
  JsonNode signatures = JsonNode::Array();
  // Each signature travels with the id of its own entry, so the pairing does not depend on
  // position.
  for (const Core::Protocol::SignatureEntry& entry : result.Signatures()) {
    JsonNode signature = JsonNode::Object();
    signature.Set("uniqueId", JsonNode::String(entry.Id()));
    signature.Set("signatureBase64", JsonNode::String(entry.Signature()));
    signatures.Add(std::move(signature));
  }
  JsonNode body = JsonNode::Object();
  body.Set("signCode", JsonNode::String(code));
  body.Set("signatureName", signatureName ? *signatureName : JsonNode::Null());
  body.Set("clientSignatures", std::move(signatures));
  return body;
}

JsonNode SubmitBody(const JsonNode* recipient, std::span<const JsonNode> zones, const JsonNode* finalStatus) {
  JsonNode recipientEntry = JsonNode::Object();
  recipientEntry.Set("id", CopyMember(recipient, "id"));
  recipientEntry.Set("signatureType", CopyMember(recipient, "signatureType"));
  JsonNode allRecipients = JsonNode::Array();
  allRecipients.Add(std::move(recipientEntry));

  JsonNode fields = JsonNode::Array();
  for (const JsonNode& zone : zones) {
    // Copied ahead of the field because its null case differs: a zone without a value sends a
    // string, while the other members stay null.
    JsonNode value = CopyMember(&zone, "value");
    JsonNode field = JsonNode::Object();
    field.Set("id", CopyMember(&zone, "id"));
    field.Set("formFieldType", CopyMember(&zone, "formFieldType"));
    field.Set("name", CopyMember(&zone, "name"));
    field.Set("value", value.IsNull() ? JsonNode::String("") : std::move(value));
    field.Set("isInitialField", CopyMember(&zone, "isInitialField"));
    field.Set("signatureType", CopyMember(&zone, "signatureType"));
    field.Set("pageNumber", CopyMember(&zone, "pageNumber"));
    field.Set("bounds", CopyMember(&zone, "bounds"));
    field.Set("zoomValue", CopyMember(&zone, "zoomValue"));
    fields.Add(std::move(field));
  }

  JsonNode signaturesUrl = CopyMember(finalStatus, "signaturesUrl");

  JsonNode body = JsonNode::Object();
  body.Set("currentDocumentRecipientId", CopyMember(recipient, "id"));
  body.Set("allDocumentRecipient", std::move(allRecipients));
  body.Set("documentRecipientFieldUpdateProperties", std::move(fields));
  // A missing or null signaturesUrl is sent as an empty array; anything else, array or not, goes
  // out as it came.
  body.Set("cmdSignaturesUrl", signaturesUrl.IsNull() ? JsonNode::Array() : std::move(signaturesUrl));
  return body;
}

}  // namespace Zentravo::Kovra::Cli::SignRequests
