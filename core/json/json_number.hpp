#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// JSON numbers are kept as the text they arrived in, so that a value can be written back
// exactly as received ("1e3" stays "1e3", "12.50" stays "12.50"). These are the queries on
// that text.
namespace Zentravo::Kovra::Core::Json::JsonNumber {

// Whether the text is one number of RFC 8259: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
[[nodiscard]] bool IsValid(std::string_view text) noexcept;

// The value of a number written as an integer (no fraction, no exponent) that fits in 64
// bits; nothing for any other number. "-0" is 0.
[[nodiscard]] std::optional<std::int64_t> TryToInt64(std::string_view text) noexcept;

// The nearest double of a valid number; ±infinity when it is beyond the double range.
[[nodiscard]] double ToDouble(std::string_view text) noexcept;

}  // namespace Zentravo::Kovra::Core::Json::JsonNumber
