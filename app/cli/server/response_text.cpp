/*
 * Turns a response body into UTF-8 text: Decode picks one of four encodings, from the charset
 * parameter or else from a leading byte-order mark, and hands the bytes to the decoder for it.
 * Decoders that convert build their result in a BoundedText, which checks the size before each
 * append, so an oversized text throws part-way; valid UTF-8 skips that and is checked once as a
 * whole. FirstUtf16Units stands apart and shortens text that is already UTF-8. No state is kept
 * between calls.
 */
#include "app/cli/server/response_text.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/runtime/ascii_case.hpp"
#include "app/cli/server/response_limits.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Cli::ResponseText {

namespace {

using Core::Runtime::LowerAscii;

namespace Text = Core::Runtime::Text;

enum class Encoding { Utf8, Utf16Le, Utf16Be, Latin1 };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::string_view TrimSpaces(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The charset parameter of a media type (lower-cased, quotes removed), if it has one.
std::optional<std::string> Charset(std::string_view contentType) {
  // Starting at the first ';' keeps the media type itself from being read as a parameter. For
  // `text/plain; Charset="UTF-8"` the piece after it splits at '=' into a name that matches
  // whatever its case, and the result is utf-8.
  std::size_t start = contentType.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = contentType.find(';', start + 1);
    const std::string_view parameter =
        contentType.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && LowerAscii(TrimSpaces(parameter.substr(0, equals))) == "charset") {
      std::string_view value = TrimSpaces(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return LowerAscii(value);
    }
    start = end;
  }
  return std::nullopt;
}

// A text of exactly `maxBytes` passes; one byte more throws.
void EnsureWithin(std::size_t textBytes, std::size_t maxBytes) {
  if (textBytes > maxBytes) {
    throw Core::Runtime::HttpRequestException("The response text is larger than the limit of " +
                                              ByteLimitText(maxBytes) + " once decoded.");
  }
}

// A text being decoded, checked before each piece is added, so that it never holds more
// than its limit.
class BoundedText {
 public:
  // The hint is only a first guess at the size, capped so that a large body cannot reserve more
  // than the limit.
  BoundedText(std::size_t sizeHint, std::size_t maxBytes) : maxBytes_(maxBytes) {
    text_.reserve(std::min(sizeHint, maxBytes));
  }

  void Append(std::string_view piece) {
    EnsureWithin(text_.size() + piece.size(), maxBytes_);
    text_.append(piece);
  }

  void Append(char32_t codePoint) { Append(Text::EncodeUtf8(codePoint).View()); }

  [[nodiscard]] std::string Take() noexcept { return std::move(text_); }

 private:
  std::string text_;
  std::size_t maxBytes_;
};

// Compares exactly, so the name must already be lower-cased, as Charset returns it.
Encoding FromCharset(std::string_view charset) noexcept {
  if (charset == "utf-16" || charset == "utf-16le" || charset == "unicode") {
    return Encoding::Utf16Le;
  }
  if (charset == "utf-16be") {
    return Encoding::Utf16Be;
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii") {
    return Encoding::Latin1;
  }
  return Encoding::Utf8;
}

std::string DecodeUtf8(std::string bytes, std::size_t maxBytes) {
  // The mark goes before the size check, so its three bytes do not count against the limit.
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.erase(0, kUtf8Bom.size());
  }
  if (Text::IsValidUtf8(bytes)) {
    EnsureWithin(bytes.size(), maxBytes);
    return bytes;
  }
  BoundedText text(bytes.size(), maxBytes);
  Text::ForEachReplacedPiece(bytes, Text::Replacement::PerByte,
                             [&text](std::string_view piece) { text.Append(piece); });
  return text.Take();
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian, std::size_t maxBytes) {
  BoundedText text(bytes.size(), maxBytes);
  Text::ForEachUtf16CodePoint(bytes, bigEndian, [&text](char32_t codePoint) { text.Append(codePoint); });
  return text.Take();
}

std::string DecodeLatin1(std::string_view bytes, std::size_t maxBytes) {
  BoundedText text(bytes.size(), maxBytes);
  for (const char byte : bytes) {
    // Where char is signed, the byte 0xE9 is negative and would widen to a huge code point; going
    // through uint8_t keeps it U+00E9, which takes two bytes in UTF-8.
    text.Append(static_cast<char32_t>(static_cast<std::uint8_t>(byte)));
  }
  return text.Take();
}

std::string_view WithoutPrefix(std::string_view bytes, std::string_view prefix) noexcept {
  return bytes.starts_with(prefix) ? bytes.substr(prefix.size()) : bytes;
}

}  // namespace

std::string Decode(std::string body, std::optional<std::string_view> contentType, std::size_t maxTextBytes) {
  const std::optional<std::string> charset = contentType ? Charset(*contentType) : std::nullopt;
  Encoding encoding = Encoding::Utf8;
  // A charset parameter wins even when its name is unknown or empty: the body's first bytes are
  // then not consulted, and FromCharset falls back to UTF-8.
  if (charset) {
    encoding = FromCharset(*charset);
  } else if (body.starts_with(kUtf16LeBom)) {
    encoding = Encoding::Utf16Le;
  } else if (body.starts_with(kUtf16BeBom)) {
    encoding = Encoding::Utf16Be;
  }
  switch (encoding) {
    case Encoding::Utf16Le:
      return DecodeUtf16(WithoutPrefix(body, kUtf16LeBom), false, maxTextBytes);
    case Encoding::Utf16Be:
      return DecodeUtf16(WithoutPrefix(body, kUtf16BeBom), true, maxTextBytes);
    case Encoding::Latin1:
      return DecodeLatin1(body, maxTextBytes);
    case Encoding::Utf8:
      break;
  }
  return DecodeUtf8(std::move(body), maxTextBytes);
}

std::string_view FirstUtf16Units(std::string_view utf8, std::size_t maxUnits) noexcept {
  std::size_t units = 0;
  std::size_t position = 0;
  while (position < utf8.size()) {
    std::size_t next = position;
    const auto codePoint = Text::DecodeNext(utf8, next);
    // A code point above U+FFFF takes a surrogate pair, so with `maxUnits` 3 the text "ab" plus an
    // emoji would need 1 + 1 + 2 = 4 units and is cut to "ab". A byte that does not decode counts
    // as one unit.
    const std::size_t width = codePoint && *codePoint > 0xFFFF ? 2 : 1;
    if (units + width > maxUnits) {
      break;
    }
    units += width;
    // Stepping one byte past undecodable input keeps the loop moving to the end of the text.
    position = codePoint ? next : position + 1;
  }
  return utf8.substr(0, position);
}

}  // namespace Zentravo::Kovra::Cli::ResponseText
