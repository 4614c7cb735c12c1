/*
 * Builds JSON text in one string while a stack of open scopes decides which call may come next.
 * Scalars and Start pass through BeforeValue, which checks the position and separates array items;
 * in an object, Name writes the comma and sets nameWritten_ until the value arrives. A value that
 * leaves the stack empty sets complete_, which Text and TakeText require. These checks ignore the
 * length, so a text cut at the limit goes through the same states.
 */
#include "core/json/json_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/json/json_escaper.hpp"
#include "core/json/json_number.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Json {

namespace {

[[noreturn]] void Misuse(std::string_view what) {
  throw Runtime::InvalidOperationException(fmt::format("JSON writer: {}.", what));
}

}  // namespace

// Every character goes through these, so the text never passes its limit.
void JsonWriter::Put(char c) {
  if (text_.size() < maxLength_) {
    text_.push_back(c);
  }
}

// The subtraction is unsigned, so it relies on text_ never being longer than maxLength_, also
// after AppendJsonString has written to it directly.
void JsonWriter::Put(std::string_view piece) { text_.append(piece.substr(0, maxLength_ - text_.size())); }

void JsonWriter::NewLine() {
  if (format_ == JsonFormat::Indented) {
    Put('\n');
    // With two scopes open this adds four spaces, or fewer when the limit is nearer.
    text_.append(std::min(2 * scopes_.size(), maxLength_ - text_.size()), ' ');
  }
}

// Places the separator and layout that precede a value (or a member name inside an object).
void JsonWriter::BeforeValue() {
  if (complete_) {
    Misuse("the top-level value is already complete");
  }
  if (scopes_.empty()) {
    return;
  }
  Scope& scope = scopes_.back();
  if (scope.IsObject) {
    if (!nameWritten_) {
      Misuse("a member name is due before the value");
    }
    nameWritten_ = false;
    return;
  }
  if (scope.HasEntries) {
    Put(',');
  }
  scope.HasEntries = true;
  NewLine();
}

void JsonWriter::Name(std::string_view name) {
  if (scopes_.empty() || !scopes_.back().IsObject || nameWritten_) {
    Misuse("a member name is only allowed inside an object, before its value");
  }
  Scope& scope = scopes_.back();
  if (scope.HasEntries) {
    Put(',');
  }
  scope.HasEntries = true;
  NewLine();
  AppendJsonString(text_, name, maxLength_);
  Put(':');
  if (format_ == JsonFormat::Indented) {
    Put(' ');
  }
  nameWritten_ = true;
}

void JsonWriter::Start(bool isObject, char open) {
  // Must run before the push: the comma and indentation belong to the enclosing scope, not the new
  // one.
  BeforeValue();
  Put(open);
  scopes_.push_back(Scope{isObject});
}

void JsonWriter::End(bool isObject, char close) {
  if (scopes_.empty() || scopes_.back().IsObject != isObject || nameWritten_) {
    Misuse(isObject ? "no object to end here" : "no array to end here");
  }
  // Read before the pop, while the line break comes after it, so the closing bracket aligns with
  // its parent's level. An empty scope skips the break and stays "{}" or "[]".
  const bool hadEntries = scopes_.back().HasEntries;
  scopes_.pop_back();
  if (hadEntries) {
    NewLine();
  }
  Put(close);
  complete_ = scopes_.empty();
}

void JsonWriter::StartObject() { Start(true, '{'); }
void JsonWriter::EndObject() { End(true, '}'); }
void JsonWriter::StartArray() { Start(false, '['); }
void JsonWriter::EndArray() { End(false, ']'); }

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(text_, text, maxLength_);
  complete_ = scopes_.empty();
}

void JsonWriter::Number(std::string_view jsonText) {
  // Checked before BeforeValue, so a rejected text leaves no comma behind and nameWritten_
  // unchanged.
  if (!JsonNumber::IsValid(jsonText)) {
    throw Runtime::ArgumentException("The text is not a JSON number.", "jsonText");
  }
  BeforeValue();
  Put(jsonText);
  complete_ = scopes_.empty();
}

void JsonWriter::Number(std::int64_t value) { Number(std::string_view(fmt::format("{}", value))); }

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  Put(value ? "true" : "false");
  complete_ = scopes_.empty();
}

void JsonWriter::Null() {
  BeforeValue();
  Put("null");
  complete_ = scopes_.empty();
}

void JsonWriter::EnsureComplete() const {
  if (!complete_) {
    Misuse("the JSON value is not complete");
  }
}

const std::string& JsonWriter::Text() const {
  EnsureComplete();
  return text_;
}

std::string JsonWriter::TakeText() {
  EnsureComplete();
  // Lets the emptied writer take a new top-level value, with the same format and limit.
  complete_ = false;
  scopes_.clear();
  return std::exchange(text_, {});
}

}  // namespace Zentravo::Kovra::Core::Json
