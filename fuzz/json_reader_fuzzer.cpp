// Arbitrary bytes through the JSON reader and the protocol's envelope reading. Beyond not
// crashing: every value re-read from its own text is the same value, everything written is
// pure ASCII, and whatever is written reads back to the tree it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json_element.hpp"
#include "core/json/json_node.hpp"
#include "core/json/json_reader.hpp"
#include "core/protocol/kovra_json_context.hpp"
#include "core/protocol/protocol_results.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace {

namespace Json = Zentravo::Kovra::Core::Json;
namespace Protocol = Zentravo::Kovra::Core::Protocol;
namespace Runtime = Zentravo::Kovra::Core::Runtime;
using Json::JsonElement;
using Json::JsonKind;
using Json::JsonNode;
using Json::JsonReader;

void Require(bool condition, const char* invariant) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
  }
}

bool IsPureAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

// Takes every string's text and every number's values; re-reads each value's own text.
void Visit(const JsonElement& element) {
  Require(JsonElement::DeepEquals(JsonReader::Parse(element.RawText()), element),
          "a value re-read from its own text is the same value");
  switch (element.Kind()) {
    case JsonKind::String:
      try {
        Require(Runtime::Text::IsValidUtf8(element.GetString()), "a string's text is valid UTF-8");
      } catch (const Runtime::InvalidOperationException&) {
        // Invalid Unicode fails only when the text is taken, as it should.
      }
      break;
    case JsonKind::Number:
      (void)element.TryGetInt64();
      (void)element.GetDouble();
      break;
    case JsonKind::Object:
      for (const auto& member : element.Members()) {
        Require(Runtime::Text::IsValidUtf8(member.Name), "member names are valid UTF-8");
        Require(element.Find(member.Name).has_value(), "every member is found by its name");
        Visit(member.Value);
      }
      break;
    case JsonKind::Array:
      for (const auto& item : element.Items()) {
        Visit(item);
      }
      break;
    default: break;
  }
}

void CheckWritten(const JsonNode& node, Json::JsonFormat format) {
  const std::string json = node.ToJsonString(format);
  const bool lineFeedsAllowed = format == Json::JsonFormat::Indented;
  for (const char c : json) {
    Require((c >= 0x20 && c <= 0x7E) || (lineFeedsAllowed && c == '\n'), "written JSON is pure ASCII");
  }
  Require(JsonNode::Parse(json) == node, "written JSON reads back to its tree");
}

void CheckReader(std::string_view input) {
  std::optional<JsonElement> root;
  try {
    root = JsonReader::Parse(input);
  } catch (const Runtime::JsonException&) {
    return;
  }
  Visit(*root);
  std::optional<JsonNode> node;
  try {
    node = JsonNode::FromElement(*root);
  } catch (const Runtime::InvalidOperationException&) {
    return;  // some string is not valid Unicode text
  }
  CheckWritten(*node, Json::JsonFormat::Compact);
  CheckWritten(*node, Json::JsonFormat::Indented);
  Require(node->DeepClone() == *node, "a deep copy equals its source");
}

void CheckEnvelope(std::string_view input) {
  try {
    const auto envelope = Protocol::KovraJsonContext::ReadEnvelope(input);
    if (!envelope || envelope->Arguments.Kind() == JsonKind::Undefined) {
      return;
    }
    try {
      (void)Protocol::KovraJsonContext::ReadCommonArguments(envelope->Arguments);
    } catch (const Runtime::JsonException&) {
    }
    (void)Protocol::KovraJsonContext::ReadSignArguments(envelope->Arguments);
  } catch (const Runtime::JsonException&) {
  }
}

// Any bytes at all as the message of an error reply: pure ASCII, and read back they are the
// same text when they were valid UTF-8.
void CheckErrorReply(std::string_view input) {
  const std::string message(input);
  const auto bytes = Protocol::KovraJsonContext::Write(
      Protocol::ErrorResponse(Protocol::ErrorBody("ERR_INVALID_ARGUMENT", message)));
  const std::string json(bytes.begin(), bytes.end());
  Require(IsPureAscii(json), "a reply is pure printable ASCII");
  const std::string read = JsonReader::Parse(json).Find("error")->Find("message")->GetString();
  Require(!Runtime::Text::IsValidUtf8(message) || read == message, "a valid text travels unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CheckReader(input);
  CheckEnvelope(input);
  CheckErrorReply(input);
  return 0;
}
