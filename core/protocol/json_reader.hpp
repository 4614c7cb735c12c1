#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/protocol/json_element.hpp"

namespace Zentravo::Kovra::Core::Protocol {

// Reads one JSON value (RFC 8259, nothing more): no comments, no trailing commas, no
// leading zeros, nothing but whitespace around the value, no raw control characters in
// strings, only the escapes of the RFC, no object with the same member name twice
// (compared after decoding escapes; a name must be valid Unicode text), and objects and
// arrays nested at most `maxDepth` levels, the outermost one being level 1.
// String contents are checked for syntax only; their UTF-8 is checked when their text is
// taken. Every breach raises JsonException naming the fault and its byte offset.
class JsonReader {
 public:
  JsonReader() = delete;

  static constexpr std::size_t DefaultMaxDepth = 64;
  // The reader recurses once per level; deeper limits are refused rather than risking
  // the stack.
  static constexpr std::size_t MaxSupportedDepth = 1024;

  // `maxDepth` outside 1..MaxSupportedDepth raises ArgumentOutOfRangeException.
  [[nodiscard]] static JsonElement Parse(std::string_view json, std::size_t maxDepth = DefaultMaxDepth);
  [[nodiscard]] static JsonElement Parse(std::span<const std::uint8_t> json,
                                         std::size_t maxDepth = DefaultMaxDepth);
};

}  // namespace Zentravo::Kovra::Core::Protocol
