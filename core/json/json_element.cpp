/*
 * Answers queries about one parsed JSON value from a shared, read-only table of nodes. An element
 * is a document pointer and a node index, so stepping to a child makes another element over the
 * same document, which the shared pointer keeps alive. An element without a document has the kind
 * Undefined; the kind checks reject it, which is why code behind them uses the pointer without
 * testing it.
 */
#include "core/json/json_element.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/json/json_number.hpp"
#include "core/json/json_string_decoder.hpp"
#include "core/runtime/errors.hpp"
#include "detail/json_document_data.hpp"

namespace Zentravo::Kovra::Core::Json {

JsonElement::JsonElement(std::shared_ptr<const Detail::JsonDocumentData> document, std::size_t index) noexcept
    : document_(std::move(document)), index_(index) {}

JsonKind JsonElement::Kind() const noexcept {
  return document_ ? document_->Nodes[index_].Kind : JsonKind::Undefined;
}

// The view points into the document's text and stays valid only while some element or other owner
// holds the document. In the text [1, 2] the second item has Begin 4 and End 5, which gives "2".
std::string_view JsonElement::RawText() const noexcept {
  if (!document_) {
    return {};
  }
  const auto& node = document_->Nodes[index_];
  return std::string_view(document_->Text).substr(node.Begin, node.End - node.Begin);
}

// Zero is also the result without a document, so only Kind tells that case from a value at the
// very start of the text.
std::size_t JsonElement::Offset() const noexcept { return document_ ? document_->Nodes[index_].Begin : 0; }

void JsonElement::Expect(JsonKind kind) const {
  if (Kind() != kind) {
    throw Runtime::InvalidOperationException(
        fmt::format("The JSON value is of the kind {}, not {}.", JsonKindName(Kind()), JsonKindName(kind)));
  }
}

void JsonElement::ExpectContainer() const {
  if (Kind() != JsonKind::Object && Kind() != JsonKind::Array) {
    throw Runtime::InvalidOperationException(
        fmt::format("The JSON value is of the kind {}, not Object or Array.", JsonKindName(Kind())));
  }
}

// Drops the two quotes and leaves escapes undecoded. The parser records a string with both quotes,
// so the size is at least 2 and the subtraction cannot wrap.
std::string_view JsonElement::RawString() const {
  Expect(JsonKind::String);
  const std::string_view raw = RawText();
  return raw.substr(1, raw.size() - 2);
}

// The parser checks the form of escapes but leaves a string value undecoded, so an unpaired
// surrogate passes parsing and is first noticed here.
std::string JsonElement::GetString() const {
  auto text = TryDecodeJsonString(RawString());
  if (!text) {
    throw Runtime::InvalidOperationException(
        "The JSON string is not valid Unicode text (invalid UTF-8 or an unpaired surrogate).");
  }
  return std::move(*text);
}

std::string_view JsonElement::NumberText() const {
  Expect(JsonKind::Number);
  return RawText();
}

// A value that is not a number throws in NumberText; it does not come back as an empty result.
std::optional<std::int64_t> JsonElement::TryGetInt64() const { return JsonNumber::TryToInt64(NumberText()); }

double JsonElement::GetDouble() const { return JsonNumber::ToDouble(NumberText()); }

std::size_t JsonElement::Size() const {
  ExpectContainer();
  return document_->Nodes[index_].ChildCount;
}

// Callers check the kind first, which guarantees a document. The slot serves Children and Names
// alike: with FirstChild 3 and ChildCount 2, index 1 gives slot 4 and index 2 throws.
std::size_t JsonElement::ChildSlot(std::size_t index) const {
  const auto& node = document_->Nodes[index_];
  if (index >= node.ChildCount) {
    throw Runtime::ArgumentOutOfRangeException(
        fmt::format("The index {} is past the last of {} entries.", index, node.ChildCount), "index");
  }
  return node.FirstChild + index;
}

// Scans the members in text order against their decoded names. The parser refuses duplicate names,
// so the first match is the only one. A member whose value is null is found, as an element of the
// kind Null; an empty result means the name is absent.
std::optional<JsonElement> JsonElement::Find(std::string_view name) const {
  Expect(JsonKind::Object);
  const auto& node = document_->Nodes[index_];
  for (std::size_t slot = node.FirstChild; slot < node.FirstChild + node.ChildCount; ++slot) {
    if (document_->Names[slot] == name) {
      return JsonElement(document_, document_->Children[slot]);
    }
  }
  return std::nullopt;
}

JsonMember JsonElement::MemberAt(std::size_t index) const {
  Expect(JsonKind::Object);
  const std::size_t slot = ChildSlot(index);
  return JsonMember{document_->Names[slot], JsonElement(document_, document_->Children[slot])};
}

std::vector<JsonMember> JsonElement::Members() const {
  // Size accepts arrays too, so without this check an empty array would yield an empty list: the
  // loop would never reach the check in MemberAt.
  Expect(JsonKind::Object);
  std::vector<JsonMember> members;
  const std::size_t count = Size();
  members.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    members.push_back(MemberAt(i));
  }
  return members;
}

JsonElement JsonElement::ItemAt(std::size_t index) const {
  Expect(JsonKind::Array);
  return JsonElement(document_, document_->Children[ChildSlot(index)]);
}

std::vector<JsonElement> JsonElement::Items() const {
  // Needed for the same reason as in Members: an empty object would otherwise pass as an empty
  // list.
  Expect(JsonKind::Array);
  std::vector<JsonElement> items;
  const std::size_t count = Size();
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back(ItemAt(i));
  }
  return items;
}

bool JsonElement::DeepEquals(const JsonElement& left, const JsonElement& right) {
  if (left.Kind() != right.Kind()) {
    return false;
  }
  switch (left.Kind()) {
    case JsonKind::Number: return left.NumberText() == right.NumberText();
    case JsonKind::String: return left.RawString() == right.RawString();
    case JsonKind::Object: {
      // Equal sizes also keep every index below valid for the right side, where MemberAt would
      // otherwise throw.
      if (left.Size() != right.Size()) {
        return false;
      }
      for (std::size_t i = 0; i < left.Size(); ++i) {
        const JsonMember a = left.MemberAt(i);
        const JsonMember b = right.MemberAt(i);
        if (a.Name != b.Name || !DeepEquals(a.Value, b.Value)) {
          return false;
        }
      }
      return true;
    }
    case JsonKind::Array: {
      if (left.Size() != right.Size()) {
        return false;
      }
      for (std::size_t i = 0; i < left.Size(); ++i) {
        if (!DeepEquals(left.ItemAt(i), right.ItemAt(i))) {
          return false;
        }
      }
      return true;
    }
    // Null, true, false and Undefined have no content beyond their kind, and the kinds already
    // match.
    default: return true;
  }
}

}  // namespace Zentravo::Kovra::Core::Json
