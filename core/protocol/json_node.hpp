#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/json_element.hpp"
#include "core/protocol/json_reader.hpp"
#include "core/protocol/json_writer.hpp"

namespace Zentravo::Kovra::Core::Protocol {

struct JsonNodeMember;

// A mutable JSON value with value semantics: copying a node copies the whole tree, so a
// copy never shares anything with its source. Numbers keep their JSON text, so a value
// read and written again comes out as it arrived ("1e3", "12.50"). Strings hold UTF-8 text.
class JsonNode {
 public:
  enum class NodeKind { Null, Boolean, Number, String, Object, Array };

  JsonNode();  // null
  ~JsonNode();
  JsonNode(const JsonNode& other);
  JsonNode(JsonNode&& other) noexcept;
  JsonNode& operator=(const JsonNode& other);
  JsonNode& operator=(JsonNode&& other) noexcept;

  [[nodiscard]] static JsonNode Null();
  [[nodiscard]] static JsonNode Boolean(bool value);
  // ArgumentException when the text is not a JSON number.
  [[nodiscard]] static JsonNode Number(std::string_view jsonText);
  [[nodiscard]] static JsonNode Number(std::int64_t value);
  [[nodiscard]] static JsonNode String(std::string text);
  [[nodiscard]] static JsonNode Object();
  [[nodiscard]] static JsonNode Array();

  // The tree of a read value, strings decoded (InvalidOperationException for an Undefined
  // element or a string that is not valid Unicode text).
  [[nodiscard]] static JsonNode FromElement(const JsonElement& element);
  // Reads and converts a JSON text (JsonException for malformed JSON).
  [[nodiscard]] static JsonNode Parse(std::string_view json, std::size_t maxDepth = JsonReader::DefaultMaxDepth);

  [[nodiscard]] NodeKind Kind() const noexcept { return kind_; }
  [[nodiscard]] bool IsNull() const noexcept { return kind_ == NodeKind::Null; }
  [[nodiscard]] bool IsObject() const noexcept { return kind_ == NodeKind::Object; }
  [[nodiscard]] bool IsArray() const noexcept { return kind_ == NodeKind::Array; }

  // Scalars; each raises InvalidOperationException for a node of another kind.
  [[nodiscard]] bool GetBoolean() const;
  [[nodiscard]] const std::string& GetString() const;
  [[nodiscard]] const std::string& NumberText() const;
  [[nodiscard]] std::optional<std::int64_t> TryGetInt64() const;  // integers that fit only
  [[nodiscard]] double GetDouble() const;

  // Objects (InvalidOperationException for another kind). Set replaces the value of an
  // existing member in place and appends a new one at the end.
  JsonNode& Set(std::string name, JsonNode value);
  [[nodiscard]] const JsonNode* Find(std::string_view name) const;
  [[nodiscard]] JsonNode* Find(std::string_view name);
  [[nodiscard]] const std::vector<JsonNodeMember>& Members() const;

  // Arrays (InvalidOperationException for another kind).
  JsonNode& Add(JsonNode value);
  [[nodiscard]] const std::vector<JsonNode>& Items() const;
  [[nodiscard]] std::vector<JsonNode>& Items();

  // A copy that shares nothing with this node (the same as copying it).
  [[nodiscard]] JsonNode DeepClone() const;

  void WriteTo(JsonWriter& writer) const;
  [[nodiscard]] std::string ToJsonString(JsonFormat format = JsonFormat::Compact) const;

  // Deep, member order included; numbers compare by their text.
  friend bool operator==(const JsonNode& left, const JsonNode& right);

 private:
  explicit JsonNode(NodeKind kind);
  void Expect(NodeKind kind) const;

  NodeKind kind_ = NodeKind::Null;
  bool boolean_ = false;
  std::string text_;  // string contents or number text
  std::vector<JsonNode> items_;
  std::vector<JsonNodeMember> members_;
};

struct JsonNodeMember {
  std::string Name;
  JsonNode Value;

  friend bool operator==(const JsonNodeMember& left, const JsonNodeMember& right) = default;
};

}  // namespace Zentravo::Kovra::Core::Protocol
