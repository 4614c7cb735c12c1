/*
 * Converts bytes to base64 text and back. Both encoders share one routine that differs only in
 * alphabet and padding. Decoding first derives the output size from the text's length and trailing
 * padding, then maps characters through a table built at compile time, full groups first and a
 * padded last group apart. Decode allocates by that size and hands the rest to DecodeInto, so both
 * accept exactly the same texts.
 */
#include "core/runtime/base64.hpp"

#include <array>

namespace Zentravo::Kovra::Core::Runtime::Base64 {

namespace {

constexpr std::string_view StandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view UrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cannot be mistaken for a decoded value, since those run from 0 to 63.
constexpr std::uint8_t NotInAlphabet = 0xFF;

// Only the standard alphabet decodes: "-", "_", "=" and white space are all NotInAlphabet
// here, so a hash can never be accepted in two spellings.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(NotInAlphabet);
  for (std::size_t i = 0; i < StandardAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(StandardAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> DecodeTable = MakeDecodeTable();

// The cast keeps a char above 0x7F from becoming a negative index where char is signed.
std::uint8_t SextetOf(char c) noexcept { return DecodeTable[static_cast<std::uint8_t>(c)]; }

std::string EncodeWith(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string text;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters. Unpadded text may
  // use up to two fewer.
  text.reserve((bytes.size() + 2) / 3 * 4);
  // The mask drops the higher sextets, so callers only shift.
  const auto put = [&](std::uint32_t sextet) { text.push_back(alphabet[sextet & 0x3F]); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    put(group >> 18);
    put(group >> 12);
    put(group >> 6);
    put(group);
  }
  const std::size_t rest = bytes.size() - i;
  // A lone byte fills two sextets, the second ending in four zero bits: 0x4D gives 19 and 16,
  // "TQ", padded to "TQ==".
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    put(group >> 18);
    put(group >> 12);
    if (pad) {
      text += "==";
    }
  } else if (rest == 2) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    put(group >> 18);
    put(group >> 12);
    put(group >> 6);
    if (pad) {
      text += '=';
    }
  }
  return text;
}

// The number of bytes a canonically padded text decodes to, from its length and its
// final "=" characters alone; nothing when the length cannot be canonical.
std::optional<std::size_t> DecodedSize(std::string_view text) noexcept {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    // The length is a non-zero multiple of 4 here, so size() - 2 stays in range.
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  return text.size() / 4 * 3 - padding;
}

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) { return EncodeWith(bytes, StandardAlphabet, true); }

std::string EncodeUrlUnpadded(std::span<const std::uint8_t> bytes) { return EncodeWith(bytes, UrlAlphabet, false); }

std::optional<std::size_t> DecodeInto(std::string_view text, std::span<std::uint8_t> out) noexcept {
  const auto size = DecodedSize(text);
  // This check covers every write below, which therefore has no bounds check of its own.
  if (!size || *size > out.size()) {
    return std::nullopt;
  }
  const std::size_t padding = text.size() / 4 * 3 - *size;
  // Only the last group may hold padding. In "TQ==TQ==" the first group counts as full, so its "="
  // is looked up and rejected.
  const std::size_t fullGroups = (text.size() / 4) - (padding > 0 ? 1 : 0);
  std::size_t written = 0;
  for (std::size_t group = 0; group < fullGroups; ++group) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t sextet = SextetOf(text[group * 4 + k]);
      if (sextet == NotInAlphabet) {
        // Bytes of earlier groups are already in the output by now, so its contents mean nothing
        // after a failure.
        return std::nullopt;
      }
      value = (value << 6) | sextet;
    }
    out[written++] = static_cast<std::uint8_t>(value >> 16);
    out[written++] = static_cast<std::uint8_t>(value >> 8);
    out[written++] = static_cast<std::uint8_t>(value);
  }
  if (padding > 0) {
    // The last group carries one or two bytes; the bits below them must be zero, or the
    // same bytes would have more than one spelling.
    const std::string_view last = text.substr(text.size() - 4, 4 - padding);
    std::uint32_t value = 0;
    for (const char c : last) {
      const std::uint8_t sextet = SextetOf(c);
      if (sextet == NotInAlphabet) {
        return std::nullopt;
      }
      value = (value << 6) | sextet;
    }
    // Two characters give 12 bits, 8 of them data: "TQ==" yields 0x4D0, and shifting by 4 leaves
    // 0x4D. "TR==" yields 0x4D1 and is refused.
    if (padding == 2) {
      if ((value & 0x0F) != 0) {
        return std::nullopt;
      }
      out[written++] = static_cast<std::uint8_t>(value >> 4);
    } else {
      // Three characters give 18 bits, 16 of them data, so two low bits must be zero.
      if ((value & 0x03) != 0) {
        return std::nullopt;
      }
      out[written++] = static_cast<std::uint8_t>(value >> 10);
      out[written++] = static_cast<std::uint8_t>(value >> 2);
    }
  }
  return written;
}

std::optional<std::vector<std::uint8_t>> Decode(std::string_view text) {
  const auto size = DecodedSize(text);
  if (!size) {
    return std::nullopt;
  }
  // Sized exactly, so DecodeInto can fail here only on the characters or leftover bits. Empty text
  // gives an empty vector, not nothing.
  std::vector<std::uint8_t> bytes(*size);
  if (!DecodeInto(text, bytes)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace Zentravo::Kovra::Core::Runtime::Base64
