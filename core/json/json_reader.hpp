#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/json/json_element.hpp"

namespace Zentravo::Kovra::Core::Json {

// Reads one JSON value (RFC 8259, nothing more): no comments, no trailing commas, no
// leading zeros, nothing but whitespace around the value, no raw control characters in
// strings, only the escapes of the RFC, no object with the same member name twice
// (compared after decoding escapes; a name must be valid Unicode text), and objects and
// arrays nested at most `maxDepth` levels, the outermost one being level 1.
// String contents are checked for syntax only; their UTF-8 is checked when their text is
// taken. Every breach raises JsonException naming the fault and its byte offset.
// With `maxValues`, a text may hold at most that many values, each counted as the reader
// reaches it: the outermost value, every item and every member's value (an object or array
// is one value besides its contents; member names are not values). The first value past the
// limit raises JsonValueLimitException (a JsonException), before anything of it is built,
// so that a text of many small values cannot cost much more memory than the limit allows.
class JsonReader {
 public:
  JsonReader() = delete;

  static constexpr std::size_t DefaultMaxDepth = 64;
  // The reader recurses once per level; deeper limits are refused rather than risking
  // the stack.
  static constexpr std::size_t MaxSupportedDepth = 1024;

  // `maxDepth` outside 1..MaxSupportedDepth or a `maxValues` of zero raises
  // ArgumentOutOfRangeException; without `maxValues` there is no limit on values.
  [[nodiscard]] static JsonElement Parse(std::string_view json, std::size_t maxDepth = DefaultMaxDepth,
                                         std::optional<std::size_t> maxValues = std::nullopt);
  [[nodiscard]] static JsonElement Parse(std::span<const std::uint8_t> json,
                                         std::size_t maxDepth = DefaultMaxDepth,
                                         std::optional<std::size_t> maxValues = std::nullopt);
};

}  // namespace Zentravo::Kovra::Core::Json
