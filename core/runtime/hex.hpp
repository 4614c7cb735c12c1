#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Zentravo::Kovra::Core::Runtime {

enum class HexCase : std::uint8_t { Lower, Upper };

// Two hexadecimal digits for each byte, high nibble first, with no separators.
[[nodiscard]] std::string HexText(std::span<const std::uint8_t> bytes, HexCase letters);

}  // namespace Zentravo::Kovra::Core::Runtime
