#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/json_element.hpp"
#include "core/protocol/protocol_results.hpp"
#include "core/protocol/request_arguments.hpp"
#include "core/protocol/request_envelope.hpp"

namespace Zentravo::Kovra::Core::Protocol {

// The JSON contract of the browser protocol. Reading is strict: the syntax of JsonReader
// with depth 64, member names exactly as listed (case included), no other member, a text
// member only a string or null (never a number), a list only an array or null, and the
// top-level value an object. Every breach raises JsonException. Writing is compact and
// pure ASCII, every member in its fixed order, and does not fail.
class KovraJsonContext {
 public:
  KovraJsonContext() = delete;

  static constexpr std::size_t MaxDepth = 64;

  // Nothing when the body is the JSON literal null. The whole request is checked, so a
  // duplicated member anywhere inside "arguments" is reported here.
  [[nodiscard]] static std::optional<RequestEnvelope> ReadEnvelope(std::span<const std::uint8_t> body);
  [[nodiscard]] static std::optional<RequestEnvelope> ReadEnvelope(std::string_view body);

  // Reads the element's own JSON text again, as if it had arrived alone. Nothing for a
  // JSON null; InvalidOperationException for an Undefined element, which has no text.
  [[nodiscard]] static std::optional<CommonArguments> ReadCommonArguments(const Json::JsonElement& arguments);
  [[nodiscard]] static std::optional<SignArguments> ReadSignArguments(const Json::JsonElement& arguments);

  [[nodiscard]] static std::vector<std::uint8_t> Write(const StatusResult& result);
  [[nodiscard]] static std::vector<std::uint8_t> Write(const CertificateListResult& result);
  [[nodiscard]] static std::vector<std::uint8_t> Write(const SignResult& result);
  [[nodiscard]] static std::vector<std::uint8_t> Write(const ErrorResponse& response);
};

}  // namespace Zentravo::Kovra::Core::Protocol
