#pragma once

#include <string>
#include <string_view>

// Which characters may be shown to the user as they are. Texts are UTF-8; the rules are
// about UTF-16 code units, and every unit they flag lies in the Basic Multilingual Plane.
namespace Zentravo::Kovra::Core::Prompts::SafeText {

// Control characters (C0, DEL, C1), the Arabic letter mark, the bidirectional marks,
// embeddings, overrides and isolates, and the line and paragraph separators.
[[nodiscard]] bool IsUnsafe(char16_t unit) noexcept;

// Whether any character of the text is unsafe; stops at the first one.
[[nodiscard]] bool ContainsUnsafe(std::string_view text) noexcept;

// A copy of the text with every unsafe character replaced by U+FFFD.
[[nodiscard]] std::string Sanitize(std::string_view text);

}  // namespace Zentravo::Kovra::Core::Prompts::SafeText
