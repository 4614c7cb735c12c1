#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zentravo::Kovra::Core::Runtime {

[[nodiscard]] constexpr char LowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr char UpperAscii(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with the ASCII letters A to Z lowered; every other byte stays as it is.
[[nodiscard]] inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = LowerAscii(c);
  }
  return lower;
}

// Ordinal comparison in which only the ASCII letters A to Z and a to z match across case.
[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) noexcept {
  if (left.size() != right.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (LowerAscii(left[i]) != LowerAscii(right[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace Zentravo::Kovra::Core::Runtime
