#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Zentravo::Kovra::Core::Json {

// Turns the raw bytes between the quotes of a JSON string into its UTF-8 text: escapes are
// decoded, surrogate pairs joined. Nothing when the bytes are not valid UTF-8, an escape
// leaves an unpaired surrogate, or the contents are not well-formed (a stray quote or
// backslash, a raw control character) - the reader never hands over such contents, but
// the decoder does not rely on it.
[[nodiscard]] std::optional<std::string> TryDecodeJsonString(std::string_view raw);

}  // namespace Zentravo::Kovra::Core::Json
