#include "core/runtime/hex.hpp"

#include <string_view>

namespace Zentravo::Kovra::Core::Runtime {

std::string HexText(std::span<const std::uint8_t> bytes, HexCase letters) {
  const std::string_view digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4U]);
    text.push_back(digits[byte & 0x0FU]);
  }
  return text;
}

}  // namespace Zentravo::Kovra::Core::Runtime
