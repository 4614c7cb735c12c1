#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zentravo::Kovra::Core::Json {

enum class JsonFormat {
  Compact,   // no whitespace anywhere
  Indented,  // two spaces per level, "\n" between lines, `"name": value`, no final line feed
};

// Writes one JSON value token by token, strings through the one pure-ASCII escaper.
// Calls out of place (a value where a member name is due, a second top-level value,
// an unbalanced end, taking an unfinished text) raise InvalidOperationException, so the
// writer cannot produce malformed JSON.
class JsonWriter {
 public:
  explicit JsonWriter(JsonFormat format = JsonFormat::Compact) : format_(format) {}
  // Keeps only the first `maxLength` characters of the text (bytes: the text is pure ASCII).
  // Every call is checked as ever, but nothing past the limit is made, so the start of a
  // large value costs no more than that start.
  JsonWriter(JsonFormat format, std::size_t maxLength) : format_(format), maxLength_(maxLength) {}

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  void Name(std::string_view name);

  void String(std::string_view text);
  // A number written as this exact JSON text; ArgumentException when it is not one.
  void Number(std::string_view jsonText);
  void Number(std::int64_t value);
  void Boolean(bool value);
  void Null();

  // The whole text once the one top-level value is complete.
  [[nodiscard]] const std::string& Text() const;
  [[nodiscard]] std::string TakeText();

 private:
  struct Scope {
    bool IsObject;
    bool HasEntries = false;
  };

  void Put(char c);
  void Put(std::string_view piece);
  void BeforeValue();
  void NewLine();
  void Start(bool isObject, char open);
  void End(bool isObject, char close);
  void EnsureComplete() const;

  JsonFormat format_;
  std::size_t maxLength_ = std::string::npos;
  std::string text_;
  std::vector<Scope> scopes_;
  bool nameWritten_ = false;
  bool complete_ = false;
};

}  // namespace Zentravo::Kovra::Core::Json
