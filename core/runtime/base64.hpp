#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 of RFC 4648.
namespace Zentravo::Kovra::Core::Runtime::Base64 {

// Standard alphabet with "=" padding.
[[nodiscard]] std::string Encode(std::span<const std::uint8_t> bytes);

// URL-safe alphabet ("-" and "_"), without padding.
[[nodiscard]] std::string EncodeUrlUnpadded(std::span<const std::uint8_t> bytes);

// Strict decoding of the standard padded alphabet into `out`: yields the number of bytes
// written, or nothing when the text is not canonical base64 or would not fit in `out`
// (checked before anything is written past the end).
[[nodiscard]] std::optional<std::size_t> DecodeInto(std::string_view text, std::span<std::uint8_t> out) noexcept;

// Strict decoding of the standard padded alphabet; nothing when the text is not base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Decode(std::string_view text);

}  // namespace Zentravo::Kovra::Core::Runtime::Base64
