/*
 * An editable JSON tree in which nodes own their children by value and kind_ decides which of the
 * other fields counts. Trees are built with the factories, Set and Add, or by Parse, which reads
 * the text into elements and copies them through FromElement. Getters throw when the kind does not
 * match. WriteTo walks the tree recursively into a JsonWriter, and ToJsonString wraps that walk to
 * return the text.
 */
#include "core/protocol/json_node.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/protocol/json_element.hpp"
#include "core/protocol/json_number.hpp"
#include "core/protocol/json_reader.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Protocol {

namespace {

std::string_view KindName(JsonNode::NodeKind kind) noexcept {
  switch (kind) {
    case JsonNode::NodeKind::Null: return "Null";
    case JsonNode::NodeKind::Boolean: return "Boolean";
    case JsonNode::NodeKind::Number: return "Number";
    case JsonNode::NodeKind::String: return "String";
    case JsonNode::NodeKind::Object: return "Object";
    case JsonNode::NodeKind::Array: return "Array";
  }
  return "Null";
}

// The value of the member called `name`, for const and mutable member lists alike.
template <typename Members>
auto FindMember(Members& members, std::string_view name) -> decltype(&members.front().Value) {
  // The front() in the return type is only typed, never run, so an empty list is fine. For a const
  // list it makes the result a pointer to const.
  for (auto& member : members) {
    if (member.Name == name) {
      return &member.Value;
    }
  }
  return nullptr;
}

}  // namespace

// Defined here, where JsonNodeMember is complete.
JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(const JsonNode& other) = default;
JsonNode::JsonNode(JsonNode&& other) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode& other) = default;
JsonNode& JsonNode::operator=(JsonNode&& other) noexcept = default;

JsonNode::JsonNode(NodeKind kind) : kind_(kind) {}

// Copying is deep because members and items are held by value, so edits to the clone leave this
// node unchanged.
JsonNode JsonNode::DeepClone() const { return *this; }

JsonNode JsonNode::Null() { return JsonNode(); }

JsonNode JsonNode::Boolean(bool value) {
  JsonNode node(NodeKind::Boolean);
  node.boolean_ = value;
  return node;
}

JsonNode JsonNode::Number(std::string_view jsonText) {
  // The text is kept verbatim, so "1.50" stays "1.50". Checking it here lets the number getters
  // and WriteTo rely on text_ being a JSON number.
  if (!JsonNumber::IsValid(jsonText)) {
    throw Runtime::ArgumentException("The text is not a JSON number.", "jsonText");
  }
  JsonNode node(NodeKind::Number);
  node.text_.assign(jsonText);
  return node;
}

// The formatted string lives until the call returns, long enough for the other overload to copy
// it.
JsonNode JsonNode::Number(std::int64_t value) { return Number(std::string_view(fmt::format("{}", value))); }

JsonNode JsonNode::String(std::string text) {
  JsonNode node(NodeKind::String);
  node.text_ = std::move(text);
  return node;
}

JsonNode JsonNode::Object() { return JsonNode(NodeKind::Object); }
JsonNode JsonNode::Array() { return JsonNode(NodeKind::Array); }

JsonNode JsonNode::FromElement(const JsonElement& element) {
  switch (element.Kind()) {
    // Throwing keeps an absent value from silently turning into a JSON null.
    case JsonKind::Undefined: throw Runtime::InvalidOperationException("An undefined JSON value has no node.");
    case JsonKind::Null: return Null();
    case JsonKind::True: return Boolean(true);
    case JsonKind::False: return Boolean(false);
    case JsonKind::Number: return Number(element.NumberText());
    // Strings are decoded at this point, so one with invalid Unicode fails the whole conversion
    // even if nobody would have read it.
    case JsonKind::String: return String(element.GetString());
    case JsonKind::Object: {
      JsonNode node = Object();
      node.members_.reserve(element.Size());
      for (auto& member : element.Members()) {
        // Appends directly rather than through Set, so a name occurring twice in the element keeps
        // both entries; Find then returns the first. The names can be moved because Members
        // returns a fresh list.
        node.members_.push_back(JsonNodeMember{std::move(member.Name), FromElement(member.Value)});
      }
      return node;
    }
    case JsonKind::Array: {
      JsonNode node = Array();
      node.items_.reserve(element.Size());
      for (const auto& item : element.Items()) {
        node.items_.push_back(FromElement(item));
      }
      return node;
    }
  }
  throw Runtime::InvalidOperationException("Unknown JSON kind.");
}

JsonNode JsonNode::Parse(std::string_view json, std::size_t maxDepth) {
  // The elements are temporary. The nodes hold their own copies of names and text, so the tree
  // does not depend on json afterwards.
  return FromElement(JsonReader::Parse(json, maxDepth));
}

void JsonNode::Expect(NodeKind kind) const {
  if (kind_ != kind) {
    throw Runtime::InvalidOperationException(
        fmt::format("The JSON node is of the kind {}, not {}.", KindName(kind_), KindName(kind)));
  }
}

bool JsonNode::GetBoolean() const {
  Expect(NodeKind::Boolean);
  return boolean_;
}

const std::string& JsonNode::GetString() const {
  Expect(NodeKind::String);
  return text_;
}

const std::string& JsonNode::NumberText() const {
  Expect(NodeKind::Number);
  return text_;
}

std::optional<std::int64_t> JsonNode::TryGetInt64() const { return JsonNumber::TryToInt64(NumberText()); }

double JsonNode::GetDouble() const { return JsonNumber::ToDouble(NumberText()); }

JsonNode& JsonNode::Set(std::string name, JsonNode value) {
  // Find also checks the kind, so a node that is not an object throws before anything changes. A
  // replaced member keeps its position in the order.
  if (JsonNode* existing = Find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  members_.push_back(JsonNodeMember{std::move(name), std::move(value)});
  // The reference points into members_, and a later Set that appends may move the storage and
  // leave it dangling. The same holds for pointers from Find.
  return members_.back().Value;
}

const JsonNode* JsonNode::Find(std::string_view name) const {
  Expect(NodeKind::Object);
  return FindMember(members_, name);
}

JsonNode* JsonNode::Find(std::string_view name) {
  Expect(NodeKind::Object);
  return FindMember(members_, name);
}

const std::vector<JsonNodeMember>& JsonNode::Members() const {
  Expect(NodeKind::Object);
  return members_;
}

JsonNode& JsonNode::Add(JsonNode value) {
  Expect(NodeKind::Array);
  items_.push_back(std::move(value));
  // Valid only until items_ grows again, so finish using it before the next Add.
  return items_.back();
}

const std::vector<JsonNode>& JsonNode::Items() const {
  Expect(NodeKind::Array);
  return items_;
}

std::vector<JsonNode>& JsonNode::Items() {
  Expect(NodeKind::Array);
  return items_;
}

// Writes just this node's value, so it can also be placed inside a document the writer has already
// begun. Members go out in stored order, each name directly before its value.
void JsonNode::WriteTo(JsonWriter& writer) const {
  switch (kind_) {
    case NodeKind::Null: writer.Null(); return;
    case NodeKind::Boolean: writer.Boolean(boolean_); return;
    case NodeKind::Number: writer.Number(std::string_view(text_)); return;
    case NodeKind::String: writer.String(text_); return;
    case NodeKind::Object:
      writer.StartObject();
      for (const auto& member : members_) {
        writer.Name(member.Name);
        member.Value.WriteTo(writer);
      }
      writer.EndObject();
      return;
    case NodeKind::Array:
      writer.StartArray();
      for (const auto& item : items_) {
        item.WriteTo(writer);
      }
      writer.EndArray();
      return;
  }
}

std::string JsonNode::ToJsonString(JsonFormat format) const {
  JsonWriter writer(format);
  WriteTo(writer);
  return writer.TakeText();
}

bool operator==(const JsonNode& left, const JsonNode& right) {
  return left.kind_ == right.kind_ && left.boolean_ == right.boolean_ && left.text_ == right.text_ &&
         left.items_ == right.items_ && left.members_ == right.members_;
}

}  // namespace Zentravo::Kovra::Core::Protocol
