#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_escaper.hpp"
#include "core/json/json_kind.hpp"
#include "core/json/json_number.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_string_decoder.hpp"
#include "core/runtime/errors.hpp"

// The one syntax of JSON behind both trees: JsonReader's immutable table and JsonNode's
// mutable tree. The rules are those JsonReader documents.
namespace Zentravo::Kovra::Core::Json::Detail {

// Reads one JSON text and hands each value to `Builder` once the value is complete, so that
// each tree is built as the text is read and nothing else is held:
//   Builder::Value   what a value becomes;
//   Builder::Member  an object's member, made as {decoded name, Value}, with a field Name;
//   Value Scalar(JsonKind kind, std::size_t begin, std::size_t end)   null, true, false, a
//         number or a string, whose JSON text is [begin, end) of the text;
//   Value Array(std::size_t begin, std::size_t end, std::vector<Value>&& items);
//   Value Object(std::size_t begin, std::size_t end, std::vector<Member>&& members).
template <typename Builder>
class JsonParser {
 public:
  using Value = typename Builder::Value;
  using Member = typename Builder::Member;

  // ArgumentOutOfRangeException for a depth outside 1..JsonReader::MaxSupportedDepth or a
  // value limit of zero.
  JsonParser(std::string_view text, std::size_t maxDepth, std::optional<std::size_t> maxValues, Builder& builder)
      : text_(text),
        maxDepth_(maxDepth),
        maxValues_(maxValues.value_or(std::numeric_limits<std::size_t>::max())),
        builder_(builder) {
    if (maxDepth < 1 || maxDepth > JsonReader::MaxSupportedDepth) {
      throw Runtime::ArgumentOutOfRangeException(
          fmt::format("The maximum depth must be between 1 and {}.", JsonReader::MaxSupportedDepth), "maxDepth");
    }
    if (maxValues_ < 1) {
      throw Runtime::ArgumentOutOfRangeException("The maximum number of values must be at least 1.", "maxValues");
    }
  }

  Value ParseDocument() {
    SkipWhitespace();
    if (AtEnd()) {
      Fail("The input holds no JSON value");
    }
    Value value = ParseValue(0);
    SkipWhitespace();
    if (!AtEnd()) {
      Fail(Current() == '/' ? "Comments are not allowed" : "Unexpected content after the JSON value");
    }
    return value;
  }

 private:
  static bool IsWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static bool IsNumberCharacter(char c) noexcept {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  static bool IsHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // How a byte is shown in a message: printable ASCII as itself, anything else by value.
  static std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      return fmt::format("'{}'", c);
    }
    return fmt::format("byte 0x{:02X}", byte);
  }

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

  // Parses the value at the current position (whitespace already skipped), enclosed in
  // `depth` objects and arrays.
  Value ParseValue(std::size_t depth) {
    if (AtEnd()) {
      Fail(Unexpected("a value"));
    }
    // Counted before anything of the value is built, so a text with too many values costs
    // no more than the limit.
    if (values_ == maxValues_) {
      throw Runtime::JsonValueLimitException(
          fmt::format("The limit of {} values is exceeded at byte offset {}.", maxValues_, position_));
    }
    ++values_;
    const std::size_t begin = position_;
    switch (Current()) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseArray(depth + 1);
      case '"': ScanString(); return builder_.Scalar(JsonKind::String, begin, position_);
      case 't': return ParseLiteral("true", JsonKind::True);
      case 'f': return ParseLiteral("false", JsonKind::False);
      case 'n': return ParseLiteral("null", JsonKind::Null);
      default:
        if (Current() == '-' || (Current() >= '0' && Current() <= '9')) {
          return ParseNumber();
        }
        Fail(Unexpected("a value"));
    }
  }

  Value ParseLiteral(std::string_view literal, JsonKind kind) {
    if (text_.substr(position_, literal.size()) != literal) {
      Fail("Invalid literal (only true, false and null are allowed)");
    }
    const std::size_t begin = position_;
    position_ += literal.size();
    return builder_.Scalar(kind, begin, position_);
  }

  Value ParseNumber() {
    const std::size_t begin = position_;
    while (!AtEnd() && IsNumberCharacter(Current())) {
      ++position_;
    }
    const std::string_view number = text_.substr(begin, position_ - begin);
    if (!JsonNumber::IsValid(number)) {
      constexpr std::size_t shownLength = 32;
      FailAt(fmt::format("Invalid number '{}{}' (no leading zeros, a digit on both sides of the point, an "
                         "exponent with digits)",
                         number.substr(0, shownLength), number.size() > shownLength ? "..." : ""),
             begin);
    }
    return builder_.Scalar(JsonKind::Number, begin, position_);
  }

  // Advances past the string that starts at the current quote; returns its contents.
  std::string_view ScanString() {
    ++position_;
    const std::size_t start = position_;
    while (true) {
      if (AtEnd()) {
        FailAt("Unterminated string", start - 1);
      }
      const char c = Current();
      if (c == '"') {
        const std::string_view contents = text_.substr(start, position_ - start);
        ++position_;
        return contents;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        Fail(fmt::format("A raw control character (U+{:04X}) is not allowed in a string",
                         static_cast<unsigned>(static_cast<unsigned char>(c))));
      }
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

  // Past the opening bracket, checks the depth and whether the container is empty.
  bool OpenContainer(std::size_t level, char close) {
    if (level > maxDepth_) {
      Fail(fmt::format("The maximum depth of {} is exceeded", maxDepth_));
    }
    ++position_;
    SkipWhitespace();
    if (!AtEnd() && Current() == close) {
      ++position_;
      return false;
    }
    return true;
  }

  // After an entry: whether another follows (past its comma) or the container closed.
  bool NextEntry(char close, std::string_view expected) {
    SkipWhitespace();
    if (!AtEnd() && Current() == close) {
      ++position_;
      return false;
    }
    if (AtEnd() || Current() != ',') {
      Fail(Unexpected(expected));
    }
    ++position_;
    SkipWhitespace();
    if (!AtEnd() && Current() == close) {
      Fail(fmt::format("A comma before '{}' is not allowed", close));
    }
    return true;
  }

  Value ParseArray(std::size_t level) {
    const std::size_t begin = position_;
    std::vector<Value> items;
    if (OpenContainer(level, ']')) {
      do {
        SkipWhitespace();
        items.push_back(ParseValue(level));
      } while (NextEntry(']', "',' or ']'"));
    }
    return builder_.Array(begin, position_, std::move(items));
  }

  Value ParseObject(std::size_t level) {
    const std::size_t begin = position_;
    std::vector<Member> members;
    std::vector<std::size_t> nameOffsets;
    if (OpenContainer(level, '}')) {
      do {
        SkipWhitespace();
        nameOffsets.push_back(position_);
        members.push_back(ParseMember(level));
      } while (NextEntry('}', "',' or '}'"));
    }
    RejectDuplicateNames(members, nameOffsets);
    return builder_.Object(begin, position_, std::move(members));
  }

  Member ParseMember(std::size_t level) {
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
    Value value = ParseValue(level);
    return Member{std::move(*name), std::move(value)};
  }

  // Reports the name that sorts first among those that occur twice, at its second occurrence.
  static void RejectDuplicateNames(const std::vector<Member>& members, const std::vector<std::size_t>& nameOffsets) {
    std::vector<std::size_t> sorted(members.size());
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    // Entries are in text order, so among equal names the index orders them as their offsets do.
    std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
      return members[a].Name != members[b].Name ? members[a].Name < members[b].Name : a < b;
    });
    const auto duplicate = std::adjacent_find(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
      return members[a].Name == members[b].Name;
    });
    if (duplicate != sorted.end()) {
      std::string quoted;
      AppendJsonString(quoted, members[*duplicate].Name);
      FailAt(fmt::format("Duplicate member name {}", quoted), nameOffsets[*std::next(duplicate)]);
    }
  }

  std::string_view text_;
  std::size_t maxDepth_;
  std::size_t maxValues_;
  Builder& builder_;
  std::size_t position_ = 0;
  std::size_t values_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Json::Detail
