#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text of a signing-server response body.
namespace Zentravo::Kovra::Cli::ResponseText {

// The body's bytes as UTF-8 text. The charset of the content type decides: UTF-8, UTF-16 (LE,
// BE; plain "utf-16" is little-endian) and ISO-8859-1 (also for US-ASCII, whose characters it
// shares) are decoded, any other name is read as UTF-8, the JSON encoding. Without a charset a
// leading byte-order mark decides (UTF-8, UTF-16 LE or BE), else UTF-8. A byte-order mark of
// the chosen encoding is dropped; bytes that do not decode become U+FFFD. A body that is
// valid UTF-8 already becomes the text itself, without a copy. Decoding can make a text up
// to three times longer than its body (a byte replaced by U+FFFD): HttpRequestException,
// naming the limit, as soon as the text would be longer than `maxTextBytes`.
[[nodiscard]] std::string Decode(std::string body, std::optional<std::string_view> contentType,
                                 std::size_t maxTextBytes);

// The longest start of a UTF-8 text that has at most `maxUnits` UTF-16 code units; a
// character beyond U+FFFF that would straddle the limit is left out whole.
[[nodiscard]] std::string_view FirstUtf16Units(std::string_view utf8, std::size_t maxUnits) noexcept;

}  // namespace Zentravo::Kovra::Cli::ResponseText
