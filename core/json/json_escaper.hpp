#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zentravo::Kovra::Core::Json {

// Appends `text` as a quoted JSON string in pure ASCII: the HTML-sensitive characters
// " & ' + < > ` and every control, DEL and non-ASCII character become \uXXXX (uppercase
// hexadecimal, UTF-16 code units, so a character beyond U+FFFF becomes its surrogate
// pair); the backslash and \b \t \n \f \r keep their short escapes; "/" stays as it is.
// A byte that is not part of valid UTF-8 is written as \uFFFD, so writing never fails.
// `out` is never made longer than `maxSize`: the quoted text is then cut there, and the
// escaping stops as soon as it gets there, however long `text` is.
void AppendJsonString(std::string& out, std::string_view text, std::size_t maxSize = std::string::npos);

}  // namespace Zentravo::Kovra::Core::Json
