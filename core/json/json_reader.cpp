/*
 * Parses JSON text into one shared, flat table and returns a JsonElement that refers to the root's
 * entry. JsonParser calls DocumentBuilder as values are completed, and the builder answers with
 * table indexes in place of nested objects. Children are therefore stored before their container,
 * and the root comes last.
 */
#include "core/json/json_reader.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detail/json_document_data.hpp"
#include "detail/json_parser.hpp"

namespace Zentravo::Kovra::Core::Json {

namespace {

using Detail::JsonDocumentData;

// Fills the flat table behind JsonElement: a value is its index in the table.
class DocumentBuilder {
 public:
  using Value = std::size_t;
  struct Member {
    std::string Name;
    // Index of the value's entry in Nodes, not the value itself.
    std::size_t Value;
  };

  explicit DocumentBuilder(JsonDocumentData& data) noexcept : data_(data) {}

  std::size_t Scalar(JsonKind kind, std::size_t begin, std::size_t end) { return Add(kind, begin, end, 0, 0); }

  std::size_t Array(std::size_t begin, std::size_t end, std::vector<std::size_t>&& items) {
    // A container's children form one contiguous run starting here. Nested containers were added
    // earlier, so their runs cannot split this one: [1,2] stores 1 and 2 as nodes 0 and 1, then
    // the array as node 2 with two children.
    const std::size_t first = data_.Children.size();
    for (const std::size_t item : items) {
      data_.Children.push_back(item);
      // Names runs parallel to Children, so an array item needs an empty entry to keep later
      // member names at the right slots.
      data_.Names.emplace_back();
    }
    return Add(JsonKind::Array, begin, end, first, items.size());
  }

  std::size_t Object(std::size_t begin, std::size_t end, std::vector<Member>&& members) {
    const std::size_t first = data_.Children.size();
    for (auto& member : members) {
      data_.Children.push_back(member.Value);
      data_.Names.push_back(std::move(member.Name));
    }
    return Add(JsonKind::Object, begin, end, first, members.size());
  }

 private:
  std::size_t Add(JsonKind kind, std::size_t begin, std::size_t end, std::size_t firstChild, std::size_t childCount) {
    data_.Nodes.push_back(JsonDocumentData::Node{kind, begin, end, firstChild, childCount});
    return data_.Nodes.size() - 1;
  }

  JsonDocumentData& data_;
};

}  // namespace

JsonElement JsonReader::Parse(std::string_view json, std::size_t maxDepth, std::optional<std::size_t> maxValues) {
  auto data = std::make_shared<JsonDocumentData>();
  DocumentBuilder builder(*data);
  const std::size_t root = Detail::JsonParser<DocumentBuilder>(json, maxDepth, maxValues, builder).ParseDocument();
  // The nodes hold offsets and not pointers, so the text can be copied in afterwards, and a failed
  // parse never pays for the copy.
  data->Text.assign(json);
  return JsonElement(std::move(data), root);
}

JsonElement JsonReader::Parse(std::span<const std::uint8_t> json, std::size_t maxDepth,
                              std::optional<std::size_t> maxValues) {
  // The bytes are UTF-8 text; viewing them as characters is how the rest of the program
  // holds text.
  return Parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), maxDepth, maxValues);
}

}  // namespace Zentravo::Kovra::Core::Json
