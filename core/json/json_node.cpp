/*
 * Builds, changes, compares and writes JSON trees in which a node owns its children by value
 * inside a variant. Text becomes a tree through Parse, where JsonParser hands the values to
 * Builder, or through FromElement, which walks an already read JsonElement recursively. Accessors
 * check the kind with Expect before reaching into the variant, so a mismatch raises
 * InvalidOperationException and not std::bad_variant_access. WriteTo walks the tree into a
 * JsonWriter, and ToJsonString runs it with a writer of its own.
 */
#include "core/json/json_node.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/json/json_element.hpp"
#include "core/json/json_number.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_string_decoder.hpp"
#include "core/runtime/errors.hpp"
#include "detail/json_parser.hpp"

namespace Zentravo::Kovra::Core::Json {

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
  // A linear scan in member order, so a lookup costs time in proportion to the member count. The
  // pointer leads into the vector and is good only until that vector grows or is replaced.
  for (auto& member : members) {
    if (member.Name == name) {
      return &member.Value;
    }
  }
  return nullptr;
}

}  // namespace

// Builds the tree as the parser reads the text. A string that is not Unicode text is
// reported only once the whole text has parsed, so that a syntax fault anywhere wins, as
// when the immutable tree is read first and converted afterwards.
class JsonNode::Builder {
  // Kind() casts the variant's index to NodeKind, so the two lists must match one for one. This
  // catches a missing alternative, but not two that are swapped.
  static_assert(std::variant_size_v<Content> == static_cast<std::size_t>(NodeKind::Array) + 1,
                "one alternative per kind");

 public:
  using Value = JsonNode;
  using Member = JsonNodeMember;

  explicit Builder(std::string_view text) noexcept : text_(text) {}

  JsonNode Scalar(JsonKind kind, std::size_t begin, std::size_t end) {
    const std::string_view json = text_.substr(begin, end - begin);
    switch (kind) {
      case JsonKind::True: return Boolean(true);
      case JsonKind::False: return Boolean(false);
      // The text is stored as it stands, without the IsValid check that the Number factory makes.
      case JsonKind::Number: return JsonNode(NumberValue{std::string(json)});
      case JsonKind::String:
        // The range includes both quotes, which are dropped before decoding: "ab" has size 4, and
        // substr(1, 2) leaves ab.
        if (auto text = TryDecodeJsonString(json.substr(1, json.size() - 2))) {
          return String(std::move(*text));
        }
        // The empty string only fills the place so that parsing can go on. Parse calls
        // ThrowIfInvalidText before it returns, so a tree with such a filler never reaches the
        // caller.
        hasInvalidText_ = true;
        return String({});
      case JsonKind::Null:
      default:  // the parser hands over nothing else as a scalar
        return Null();
    }
  }

  // The children arrive finished and are moved in, so closing an array or object copies no
  // subtree. The offsets go unused because a node keeps no source position.
  JsonNode Array(std::size_t /*begin*/, std::size_t /*end*/, std::vector<JsonNode>&& items) noexcept {
    return JsonNode(Content(std::in_place_type<std::vector<JsonNode>>, std::move(items)));
  }

  JsonNode Object(std::size_t /*begin*/, std::size_t /*end*/, std::vector<JsonNodeMember>&& members) noexcept {
    return JsonNode(Content(std::in_place_type<std::vector<JsonNodeMember>>, std::move(members)));
  }

  void ThrowIfInvalidText() const {
    if (hasInvalidText_) {
      throw Runtime::InvalidOperationException(
          "The JSON string is not valid Unicode text (invalid UTF-8 or an unpaired surrogate).");
    }
  }

 private:
  std::string_view text_;
  bool hasInvalidText_ = false;
};

// Defined here, where JsonNodeMember is complete.
JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(const JsonNode& other) = default;
JsonNode::JsonNode(JsonNode&& other) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode& other) = default;
JsonNode& JsonNode::operator=(JsonNode&& other) noexcept = default;

JsonNode::JsonNode(Content content) noexcept : content_(std::move(content)) {}

// Copying the variant copies its vector and, through that, every descendant.
JsonNode JsonNode::DeepClone() const { return *this; }

JsonNode JsonNode::Null() { return JsonNode(); }

JsonNode JsonNode::Boolean(bool value) { return JsonNode(Content(value)); }

JsonNode JsonNode::Number(std::string_view jsonText) {
  if (!JsonNumber::IsValid(jsonText)) {
    throw Runtime::ArgumentException("The text is not a JSON number.", "jsonText");
  }
  return JsonNode(Content(NumberValue{std::string(jsonText)}));
}

// The temporary string lives until the other overload has copied its text into the node.
JsonNode JsonNode::Number(std::int64_t value) { return Number(std::string_view(fmt::format("{}", value))); }

JsonNode JsonNode::String(std::string text) { return JsonNode(Content(std::move(text))); }

// in_place_type starts the variant on an empty vector; a default Content would be the null node.
JsonNode JsonNode::Object() { return JsonNode(Content(std::in_place_type<std::vector<JsonNodeMember>>)); }
JsonNode JsonNode::Array() { return JsonNode(Content(std::in_place_type<std::vector<JsonNode>>)); }

// Recurses once per nesting level. If a string fails to decode part way, the exception unwinds and
// the vectors built so far are released.
JsonNode JsonNode::FromElement(const JsonElement& element) {
  switch (element.Kind()) {
    case JsonKind::Undefined: throw Runtime::InvalidOperationException("An undefined JSON value has no node.");
    case JsonKind::Null: return Null();
    case JsonKind::True: return Boolean(true);
    case JsonKind::False: return Boolean(false);
    case JsonKind::Number: return Number(element.NumberText());
    case JsonKind::String: return String(element.GetString());
    case JsonKind::Object: {
      std::vector<JsonNodeMember> members;
      members.reserve(element.Size());
      for (std::size_t index = 0; index < element.Size(); ++index) {
        // MemberAt returns the member by value, so its decoded name can be moved out and not
        // copied again.
        JsonMember member = element.MemberAt(index);
        members.push_back(JsonNodeMember{std::move(member.Name), FromElement(member.Value)});
      }
      return JsonNode(Content(std::move(members)));
    }
    case JsonKind::Array: {
      std::vector<JsonNode> items;
      items.reserve(element.Size());
      for (std::size_t index = 0; index < element.Size(); ++index) {
        items.push_back(FromElement(element.ItemAt(index)));
      }
      return JsonNode(Content(std::move(items)));
    }
  }
  // Reached only for a kind outside the enumerators, since each case above returns or throws.
  throw Runtime::InvalidOperationException("Unknown JSON kind.");
}

JsonNode JsonNode::Parse(std::string_view json, std::size_t maxDepth, std::optional<std::size_t> maxValues) {
  Builder builder(json);
  // The builder only views `json`, but strings and numbers are copied into the nodes, so the
  // finished tree does not depend on the caller's buffer.
  JsonNode root = Detail::JsonParser<Builder>(json, maxDepth, maxValues, builder).ParseDocument();
  builder.ThrowIfInvalidText();
  return root;
}

void JsonNode::Expect(NodeKind kind) const {
  if (Kind() != kind) {
    throw Runtime::InvalidOperationException(
        fmt::format("The JSON node is of the kind {}, not {}.", KindName(Kind()), KindName(kind)));
  }
}

bool JsonNode::GetBoolean() const {
  Expect(NodeKind::Boolean);
  return std::get<bool>(content_);
}

const std::string& JsonNode::GetString() const {
  Expect(NodeKind::String);
  return std::get<std::string>(content_);
}

const std::string& JsonNode::NumberText() const {
  Expect(NodeKind::Number);
  return std::get<NumberValue>(content_).Text;
}

std::optional<std::int64_t> JsonNode::TryGetInt64() const { return JsonNumber::TryToInt64(NumberText()); }

double JsonNode::GetDouble() const { return JsonNumber::ToDouble(NumberText()); }

JsonNode& JsonNode::Set(std::string name, JsonNode value) {
  // Find also checks that this node is an object, which is what makes the std::get below valid.
  if (JsonNode* existing = Find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  auto& members = std::get<std::vector<JsonNodeMember>>(content_);
  // Growing the list may move every member, so references and pointers from earlier Set or Find
  // calls must not be kept across this.
  members.push_back(JsonNodeMember{std::move(name), std::move(value)});
  return members.back().Value;
}

const JsonNode* JsonNode::Find(std::string_view name) const { return FindMember(Members(), name); }

JsonNode* JsonNode::Find(std::string_view name) {
  Expect(NodeKind::Object);
  return FindMember(std::get<std::vector<JsonNodeMember>>(content_), name);
}

const std::vector<JsonNodeMember>& JsonNode::Members() const {
  Expect(NodeKind::Object);
  return std::get<std::vector<JsonNodeMember>>(content_);
}

// The item is taken by value, so an item of this same array can be passed: it is copied before
// push_back can reallocate. The returned reference holds until the array next changes size.
JsonNode& JsonNode::Add(JsonNode value) {
  std::vector<JsonNode>& items = Items();
  items.push_back(std::move(value));
  return items.back();
}

const std::vector<JsonNode>& JsonNode::Items() const {
  Expect(NodeKind::Array);
  return std::get<std::vector<JsonNode>>(content_);
}

std::vector<JsonNode>& JsonNode::Items() {
  Expect(NodeKind::Array);
  return std::get<std::vector<JsonNode>>(content_);
}

void JsonNode::WriteTo(JsonWriter& writer) const {
  switch (Kind()) {
    case NodeKind::Null: writer.Null(); return;
    case NodeKind::Boolean: writer.Boolean(GetBoolean()); return;
    case NodeKind::Number: writer.Number(std::string_view(NumberText())); return;
    case NodeKind::String: writer.String(GetString()); return;
    case NodeKind::Object:
      writer.StartObject();
      for (const auto& member : Members()) {
        // The name goes out directly before its value; the recursion then writes the value's whole
        // subtree in that place.
        writer.Name(member.Name);
        member.Value.WriteTo(writer);
      }
      writer.EndObject();
      return;
    case NodeKind::Array:
      writer.StartArray();
      for (const auto& item : Items()) {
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
  // The variant compares the kinds first, then the contents, recursing through the vectors. 1 and
  // 1.0 differ because their texts do, and {"a":1,"b":2} differs from the same members in reverse
  // order.
  return left.content_ == right.content_;
}

}  // namespace Zentravo::Kovra::Core::Json
