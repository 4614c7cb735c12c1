#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_kind.hpp"

namespace Zentravo::Kovra::Core::Json {

namespace Detail {
struct JsonDocumentData;
}

struct JsonMember;

// One immutable JSON value read by JsonReader, sharing the text it was read from.
// Copies are cheap and keep that text alive. String contents stay undecoded until their
// text is taken, so a string that is not valid Unicode only fails when it is used.
// A default-constructed element is of the Undefined kind.
class JsonElement {
 public:
  JsonElement() noexcept = default;

  [[nodiscard]] JsonKind Kind() const noexcept;

  // The value's own JSON text, exactly as read (empty for Undefined). Reading it again
  // gives the same value.
  [[nodiscard]] std::string_view RawText() const noexcept;
  // Where RawText starts in the text the value was read from (0 for Undefined).
  [[nodiscard]] std::size_t Offset() const noexcept;

  // Strings. RawString is the undecoded contents between the quotes; GetString decodes
  // them and raises InvalidOperationException when they are not valid UTF-8 or leave an
  // unpaired surrogate. Both raise InvalidOperationException for any other kind.
  [[nodiscard]] std::string_view RawString() const;
  [[nodiscard]] std::string GetString() const;

  // Numbers, as their JSON text and as values (InvalidOperationException for any other
  // kind). TryGetInt64 yields nothing for a fraction, an exponent or a value beyond 64 bits.
  [[nodiscard]] std::string_view NumberText() const;
  [[nodiscard]] std::optional<std::int64_t> TryGetInt64() const;
  [[nodiscard]] double GetDouble() const;

  // Objects and arrays: the number of members or items (InvalidOperationException for
  // any other kind).
  [[nodiscard]] std::size_t Size() const;

  // Objects (InvalidOperationException for any other kind). Names are compared exactly,
  // after their escapes are decoded; members keep the order of the text.
  [[nodiscard]] std::optional<JsonElement> Find(std::string_view name) const;
  [[nodiscard]] JsonMember MemberAt(std::size_t index) const;
  [[nodiscard]] std::vector<JsonMember> Members() const;

  // Arrays (InvalidOperationException for any other kind; ArgumentOutOfRangeException
  // for an index past the end).
  [[nodiscard]] JsonElement ItemAt(std::size_t index) const;
  [[nodiscard]] std::vector<JsonElement> Items() const;

  // Whether two values hold the same tokens: same kinds, member names and order, numbers
  // with the same text and strings with the same undecoded contents.
  [[nodiscard]] static bool DeepEquals(const JsonElement& left, const JsonElement& right);

 private:
  friend class JsonReader;
  JsonElement(std::shared_ptr<const Detail::JsonDocumentData> document, std::size_t index) noexcept;

  void Expect(JsonKind kind) const;
  void ExpectContainer() const;
  [[nodiscard]] std::size_t ChildSlot(std::size_t index) const;

  std::shared_ptr<const Detail::JsonDocumentData> document_;
  std::size_t index_ = 0;
};

struct JsonMember {
  std::string Name;  // decoded
  JsonElement Value;
};

}  // namespace Zentravo::Kovra::Core::Json
