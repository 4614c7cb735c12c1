#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_element.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_writer.hpp"

namespace Zentravo::Kovra::Core::Json {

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
  // Reads a JSON text straight into a tree, as FromElement of JsonReader::Parse would give it
  // with the same limits (JsonException for malformed JSON, JsonValueLimitException past
  // `maxValues`, InvalidOperationException for well-formed JSON whose strings are not valid
  // Unicode text), without building the immutable tree or copying the text first.
  [[nodiscard]] static JsonNode Parse(std::string_view json, std::size_t maxDepth = JsonReader::DefaultMaxDepth,
                                      std::optional<std::size_t> maxValues = std::nullopt);

  [[nodiscard]] NodeKind Kind() const noexcept { return static_cast<NodeKind>(content_.index()); }
  [[nodiscard]] bool IsNull() const noexcept { return Kind() == NodeKind::Null; }
  [[nodiscard]] bool IsObject() const noexcept { return Kind() == NodeKind::Object; }
  [[nodiscard]] bool IsArray() const noexcept { return Kind() == NodeKind::Array; }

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
  class Builder;

  struct NumberValue {
    std::string Text;
    friend bool operator==(const NumberValue& left, const NumberValue& right) = default;
  };
  // One alternative per kind, in the order of NodeKind: a node holds only what its kind needs.
  using Content = std::variant<std::monostate, bool, NumberValue, std::string, std::vector<JsonNodeMember>,
                               std::vector<JsonNode>>;

  explicit JsonNode(Content content) noexcept;
  void Expect(NodeKind kind) const;

  Content content_;
};

struct JsonNodeMember {
  std::string Name;
  JsonNode Value;

  friend bool operator==(const JsonNodeMember& left, const JsonNodeMember& right) = default;
};

}  // namespace Zentravo::Kovra::Core::Json
