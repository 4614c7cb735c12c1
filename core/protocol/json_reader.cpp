/*
 * Parses JSON text by recursive descent into flat tables of nodes, child indices and member names.
 * The text is first copied into the shared document data, and one parser then walks that copy with
 * a single byte position that its methods advance. Each value gets its node before its contents
 * are parsed, so the root is node 0, and the returned element is built on that index. Faults are
 * thrown as exceptions from wherever they are found, which drops the partly filled tables.
 */
#include "core/protocol/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol/json_document_data.hpp"
#include "core/protocol/json_escaper.hpp"
#include "core/protocol/json_number.hpp"
#include "core/protocol/json_string_decoder.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Protocol {

namespace {

using Detail::JsonDocumentData;

bool IsWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNumberCharacter(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How a byte is shown in a message: printable ASCII as itself, anything else by value.
std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte <= 0x7E) {
    return fmt::format("'{}'", c);
  }
  return fmt::format("byte 0x{:02X}", byte);
}

// Holds the state of one parse. The text view points into the document's own Text, so that string
// must be filled before construction and left alone while parsing runs.
class Parser {
 public:
  Parser(JsonDocumentData& data, std::size_t maxDepth) : data_(data), text_(data.Text), maxDepth_(maxDepth) {}

  void ParseDocument() {
    SkipWhitespace();
    if (AtEnd()) {
      Fail("The input holds no JSON value");
    }
    ParseValue(0);
    SkipWhitespace();
    if (!AtEnd()) {
      Fail(Current() == '/' ? "Comments are not allowed" : "Unexpected content after the JSON value");
    }
  }

 private:
  struct Child {
    std::size_t Node;
    std::string Name;
    std::size_t NameOffset;
  };

  [[nodiscard]] bool AtEnd() const noexcept { return position_ >= text_.size(); }
  [[nodiscard]] char Current() const noexcept { return text_[position_]; }

  void SkipWhitespace() noexcept {
    while (!AtEnd() && IsWhitespace(Current())) {
      ++position_;
    }
  }

  [[noreturn]] void Fail(std::string_view fault) const { FailAt(fault, position_); }

  [[noreturn]] static void FailAt(std::string_view fault, std::size_t offset) {
    throw Runtime::JsonException(fmt::format("{} at byte offset {}.", fault, offset));
  }

  // The fault of finding something other than `expected` at the current position.
  [[nodiscard]] std::string Unexpected(std::string_view expected) const {
    if (AtEnd()) {
      return fmt::format("The input ends where {} is expected", expected);
    }
    if (Current() == '/') {
      return "Comments are not allowed";
    }
    return fmt::format("Found {} where {} is expected", Shown(Current()), expected);
  }

  // Returns an index, not a reference, because parsing children grows the node table and may move
  // its storage. Both offsets start at the current position; ParseValue sets the end once the
  // value has been consumed.
  std::size_t AddNode(JsonKind kind) {
    data_.Nodes.push_back(JsonDocumentData::Node{kind, position_, position_, 0, 0});
    return data_.Nodes.size() - 1;
  }

  // Parses the value at the current position (whitespace already skipped), enclosed in
  // `depth` objects and arrays; returns its node.
  std::size_t ParseValue(std::size_t depth) {
    if (AtEnd()) {
      Fail(Unexpected("a value"));
    }
    std::size_t node = 0;
    switch (Current()) {
      case '{':
      case '[': node = ParseContainer(depth + 1); break;
      case '"':
        // The node is added before scanning so that its range starts at the opening quote.
        node = AddNode(JsonKind::String);
        ScanString();
        break;
      case 't': node = ParseLiteral("true", JsonKind::True); break;
      case 'f': node = ParseLiteral("false", JsonKind::False); break;
      case 'n': node = ParseLiteral("null", JsonKind::Null); break;
      default:
        if (Current() == '-' || (Current() >= '0' && Current() <= '9')) {
          node = ParseNumber();
          break;
        }
        Fail(Unexpected("a value"));
    }
    // Indexing afresh is needed here, since nested values may have reallocated the table. The end
    // is exclusive: for "ab" with its quotes at offset 0 it is 4.
    data_.Nodes[node].End = position_;
    return node;
  }

  std::size_t ParseLiteral(std::string_view literal, JsonKind kind) {
    // Only the prefix is compared, so "truex" passes here and fails at the x, when the caller
    // looks for a separator or the end of input.
    if (text_.substr(position_, literal.size()) != literal) {
      Fail("Invalid literal (only true, false and null are allowed)");
    }
    const std::size_t node = AddNode(kind);
    position_ += literal.size();
    return node;
  }

  std::size_t ParseNumber() {
    const std::size_t node = AddNode(JsonKind::Number);
    const std::size_t start = position_;
    // Takes the whole run of number-like characters before judging it, so "1-2" is reported as one
    // invalid number instead of a 1 followed by stray content.
    while (!AtEnd() && IsNumberCharacter(Current())) {
      ++position_;
    }
    const std::string_view number = text_.substr(start, position_ - start);
    if (!JsonNumber::IsValid(number)) {
      // Bounds the excerpt in the message, since the run may be as long as the input.
      constexpr std::size_t shownLength = 32;
      FailAt(fmt::format("Invalid number '{}{}' (no leading zeros, a digit on both sides of the point, an "
                         "exponent with digits)",
                         number.substr(0, shownLength), number.size() > shownLength ? "..." : ""),
             start);
    }
    return node;
  }

  // Advances past the string that starts at the current quote; returns its contents.
  std::string_view ScanString() {
    ++position_;
    const std::size_t start = position_;
    while (true) {
      if (AtEnd()) {
        // Reports the opening quote, which sits one byte before the contents, not the end of the
        // input.
        FailAt("Unterminated string", start - 1);
      }
      const char c = Current();
      if (c == '"') {
        const std::string_view contents = text_.substr(start, position_ - start);
        ++position_;
        return contents;
      }
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
      // negative and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        Fail(fmt::format("A raw control character (U+{:04X}) is not allowed in a string",
                         static_cast<unsigned>(static_cast<unsigned char>(c))));
      }
      // Escapes are skipped as a unit so that an escaped quote does not end the string.
      if (c == '\\') {
        ScanEscape();
      } else {
        ++position_;
      }
    }
  }

  void ScanEscape() {
    const std::size_t start = position_;
    ++position_;
    if (AtEnd()) {
      FailAt("Unterminated string", start);
    }
    const char c = Current();
    if (c == 'u') {
      // The position is on the u, so the digits lie at offsets 1 to 4, and advancing by 5 passes
      // the u and all four.
      for (std::size_t i = 1; i <= 4; ++i) {
        if (position_ + i >= text_.size() || !IsHexDigit(text_[position_ + i])) {
          FailAt("Invalid escape: \\u needs four hexadecimal digits", start);
        }
      }
      position_ += 5;
      return;
    }
    if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
      FailAt(fmt::format("Invalid escape: {} after a backslash", Shown(c)), start);
    }
    ++position_;
  }

  // Parses an object or array whose own nesting level is `level`. Direct children are gathered
  // locally and published only after the closing bracket, because nested containers append to the
  // same shared tables in the meantime.
  std::size_t ParseContainer(std::size_t level) {
    if (level > maxDepth_) {
      Fail(fmt::format("The maximum depth of {} is exceeded", maxDepth_));
    }
    const bool isObject = Current() == '{';
    const char close = isObject ? '}' : ']';
    const std::size_t node = AddNode(isObject ? JsonKind::Object : JsonKind::Array);
    ++position_;
    std::vector<Child> children;
    SkipWhitespace();
    // An empty container is settled before the loop; inside the loop a closing bracket is accepted
    // only after a value.
    if (!AtEnd() && Current() == close) {
      ++position_;
    } else {
      while (true) {
        SkipWhitespace();
        children.push_back(isObject ? ParseMember(level) : Child{ParseValue(level), {}, 0});
        SkipWhitespace();
        if (!AtEnd() && Current() == close) {
          ++position_;
          break;
        }
        if (AtEnd() || Current() != ',') {
          Fail(Unexpected(isObject ? "',' or '}'" : "',' or ']'"));
        }
        ++position_;
        SkipWhitespace();
        // Checked here so that "[1,]" gets a message about the comma instead of one about a
        // missing value.
        if (!AtEnd() && Current() == close) {
          Fail(fmt::format("A comma before '{}' is not allowed", close));
        }
      }
    }
    if (isObject) {
      RejectDuplicateNames(children);
    }
    // Keeps this container's children contiguous. For [[1],2] the nodes are 0 outer, 1 inner, 2
    // and 3 the numbers; the inner array publishes child 2 first, then the outer one publishes 1
    // and 3, with FirstChild 1 and ChildCount 2.
    data_.Nodes[node].FirstChild = data_.Children.size();
    data_.Nodes[node].ChildCount = children.size();
    for (auto& child : children) {
      data_.Children.push_back(child.Node);
      // Names runs parallel to Children, so array elements store an empty name to keep the indices
      // aligned.
      data_.Names.push_back(std::move(child.Name));
    }
    return node;
  }

  // Parses a name, the colon and the value. The name is decoded at once because duplicates are
  // compared by decoded text, and its offset is kept for error messages that arise later.
  Child ParseMember(std::size_t level) {
    if (AtEnd() || Current() != '"') {
      Fail(Unexpected("a member name"));
    }
    const std::size_t nameOffset = position_;
    auto name = TryDecodeJsonString(ScanString());
    if (!name) {
      FailAt("The member name is not valid Unicode text", nameOffset);
    }
    SkipWhitespace();
    if (AtEnd() || Current() != ':') {
      Fail(Unexpected("':'"));
    }
    ++position_;
    SkipWhitespace();
    const std::size_t value = ParseValue(level);
    return Child{value, std::move(*name), nameOffset};
  }

  static void RejectDuplicateNames(const std::vector<Child>& members) {
    std::vector<const Child*> sorted;
    sorted.reserve(members.size());
    for (const auto& member : members) {
      sorted.push_back(&member);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Child* a, const Child* b) {
      // Ordering equal names by offset puts the earlier occurrence first, so the fault below
      // points at the repetition.
      return a->Name != b->Name ? a->Name < b->Name : a->NameOffset < b->NameOffset;
    });
    const auto duplicate = std::adjacent_find(sorted.begin(), sorted.end(),
                                              [](const Child* a, const Child* b) { return a->Name == b->Name; });
    if (duplicate != sorted.end()) {
      std::string quoted;
      AppendJsonString(quoted, (*duplicate)->Name);
      FailAt(fmt::format("Duplicate member name {}", quoted), (*std::next(duplicate))->NameOffset);
    }
  }

  JsonDocumentData& data_;
  std::string_view text_;
  std::size_t maxDepth_;
  std::size_t position_ = 0;
};

}  // namespace

JsonElement JsonReader::Parse(std::string_view json, std::size_t maxDepth) {
  // Refused before any text is copied; the upper limit bounds the recursion between ParseValue and
  // ParseContainer.
  if (maxDepth < 1 || maxDepth > MaxSupportedDepth) {
    throw Runtime::ArgumentOutOfRangeException(
        fmt::format("The maximum depth must be between 1 and {}.", MaxSupportedDepth), "maxDepth");
  }
  auto data = std::make_shared<JsonDocumentData>();
  // The document keeps its own copy, so the parsed result does not depend on the caller's buffer.
  data->Text.assign(json);
  Parser(*data, maxDepth).ParseDocument();
  return JsonElement(std::move(data), 0);
}

JsonElement JsonReader::Parse(std::span<const std::uint8_t> json, std::size_t maxDepth) {
  // The bytes are UTF-8 text; viewing them as characters is how the rest of the program
  // holds text.
  return Parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), maxDepth);
}

}  // namespace Zentravo::Kovra::Core::Protocol
