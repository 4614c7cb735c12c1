/*
 * Splits a text into the parts of a URI and refuses it at the first part that breaks a rule.
 * ParseAbsoluteUri cuts off the scheme, separates the authority from what follows, takes the user
 * info out of it and leaves the remainder to ParseHostAndPort, which settles on IPv6, IPv4 or a
 * registered name. The parts are views, so a result is usable only while the parsed text stays in
 * memory.
 */
#include "core/protocol/absolute_uri.hpp"

#include <cstddef>

namespace Zentravo::Kovra::Core::Protocol {

namespace {

// These predicates compare explicit ranges, so neither the locale nor a negative char value
// affects them.
constexpr bool IsAlpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(char c) noexcept {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool IsUnreserved(char c) noexcept {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool IsSubDelimiter(char c) noexcept {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// An empty text passes, so callers that need at least one character test for that themselves.
bool AllOf(std::string_view text, bool (*predicate)(char) noexcept) noexcept {
  for (const char c : text) {
    if (!predicate(c)) {
      return false;
    }
  }
  return true;
}

// Characters of the given class plus well-formed percent-escapes.
bool IsEscapedText(std::string_view text, bool (*isPlain)(char) noexcept) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: in "%4" at i = 0, i + 2 equals the size of 2 and the
      // escape is refused.
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!isPlain(text[i])) {
      return false;
    }
  }
  return true;
}

constexpr bool IsSchemeCharacter(char c) noexcept { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; }
constexpr bool IsUserInfoCharacter(char c) noexcept { return IsUnreserved(c) || IsSubDelimiter(c) || c == ':'; }
constexpr bool IsRegNameCharacter(char c) noexcept { return IsUnreserved(c) || IsSubDelimiter(c); }
constexpr bool IsPathQueryFragmentCharacter(char c) noexcept {
  return IsUnreserved(c) || IsSubDelimiter(c) || std::string_view(":/?#[]@").find(c) != std::string_view::npos;
}

// 0 to 255 in decimal digits, "0" itself being the only number that starts with zero.
bool IsDecimalOctet(std::string_view text) noexcept {
  // The limit of three characters keeps the sum below at 999 or less, so it cannot overflow.
  if (text.empty() || text.size() > 3 || !AllOf(text, IsDigit) || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  unsigned value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

bool IsDottedDecimal(std::string_view text) noexcept {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part == 3;
    // The first three parts need a dot after them and the fourth must have none: "1.2.3" fails at
    // its third part, "1.2.3.4.5" at the fourth.
    if (last != (dot == std::string_view::npos)) {
      return false;
    }
    if (!IsDecimalOctet(text.substr(0, dot))) {
      return false;
    }
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return true;
}

// Browsers read any host whose last label is a number as an IPv4 address.
bool EndsInNumber(std::string_view host) noexcept {
  // One final dot is ignored here only. "1.2.3.4." therefore counts as numeric, and
  // IsDottedDecimal then refuses it because it sees the dot.
  if (host.size() > 1 && host.back() == '.') {
    host.remove_suffix(1);
  }
  const std::size_t dot = host.rfind('.');
  const std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (label.empty()) {
    return false;
  }
  if (AllOf(label, IsDigit)) {
    return true;
  }
  // A bare "0x" counts too, since AllOf accepts the empty remainder.
  return label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X') &&
         AllOf(label.substr(2), IsHexDigit);
}

// The number of 16-bit pieces in one side of an IPv6 literal, where an IPv4 address at the
// end counts as two; nothing when a piece is malformed.
std::optional<int> CountIPv6Pieces(std::string_view text, bool mayEndInIPv4) noexcept {
  // Lets either side of "::" be missing, as in "::1".
  if (text.empty()) {
    return 0;
  }
  int pieces = 0;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    if (colon == std::string_view::npos && mayEndInIPv4 && piece.find('.') != std::string_view::npos) {
      return IsDottedDecimal(piece) ? std::optional<int>(pieces + 2) : std::nullopt;
    }
    // A stray colon shows up as an empty piece: "1:" leaves nothing after its colon and is
    // refused.
    if (piece.empty() || piece.size() > 4 || !AllOf(piece, IsHexDigit)) {
      return std::nullopt;
    }
    ++pieces;
    if (colon == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(colon + 1);
  }
}

bool IsIPv6Address(std::string_view text) noexcept {
  const std::size_t elision = text.find("::");
  if (elision == std::string_view::npos) {
    const auto pieces = CountIPv6Pieces(text, true);
    return pieces && *pieces == 8;
  }
  // Starting one character further on finds a second "::" and also catches ":::".
  if (text.find("::", elision + 1) != std::string_view::npos) {
    return false;
  }
  const auto head = CountIPv6Pieces(text.substr(0, elision), false);
  const auto tail = CountIPv6Pieces(text.substr(elision + 2), true);
  // The "::" must stand for at least one piece, so at most 7 may be written out: "1::2" has 1 + 1,
  // while "1:2:3:4:5:6:7::8" has 7 + 1 and is refused.
  return head && tail && *head + *tail <= 7;
}

// Decimal digits; an empty text is no port at all.
bool ParsePort(std::string_view text, std::optional<std::uint16_t>& port) noexcept {
  if (!AllOf(text, IsDigit)) {
    return false;
  }
  if (text.empty()) {
    port.reset();
    return true;
  }
  unsigned value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so a long run of digits is refused before the value can overflow.
    // Leading zeros are accepted: "0080" gives 80.
    if (value > 65535) {
      return false;
    }
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// On failure uri may be partly filled; ParseAbsoluteUri then discards it.
bool ParseHostAndPort(std::string_view hostPort, AbsoluteUri& uri) noexcept {
  std::string_view portText;
  bool hasPort = false;
  // Brackets are handled first because the colons of an IPv6 literal would otherwise be taken for
  // the start of the port.
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    uri.HostKind = UriHostKind::IPv6;
    uri.Host = hostPort.substr(1, close - 1);
    if (!IsIPv6Address(uri.Host)) {
      return false;
    }
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return false;
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = hostPort.find(':');
    uri.Host = hostPort.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = hostPort.substr(colon + 1);
    }
    if (uri.Host.empty()) {
      return false;
    }
    // A numeric last label rules out a registered name, so "a.1" is refused instead of falling
    // back to one.
    if (EndsInNumber(uri.Host)) {
      uri.HostKind = UriHostKind::IPv4;
      if (!IsDottedDecimal(uri.Host)) {
        return false;
      }
    } else {
      uri.HostKind = UriHostKind::RegName;
      if (!AllOf(uri.Host, IsRegNameCharacter)) {
        return false;
      }
    }
  }
  return !hasPort || ParsePort(portText, uri.Port);
}

}  // namespace

std::optional<AbsoluteUri> ParseAbsoluteUri(std::string_view text) noexcept {
  AbsoluteUri uri;
  const std::size_t colon = text.find(':');
  // Refusing a colon at position 0 also ensures that text[0] exists.
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) {
    return std::nullopt;
  }
  uri.Scheme = text.substr(0, colon);
  if (!AllOf(uri.Scheme, IsSchemeCharacter)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) {
    return std::nullopt;
  }
  rest.remove_prefix(2);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  uri.PathQueryFragment = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (!IsEscapedText(uri.PathQueryFragment, IsPathQueryFragmentCharacter)) {
    return std::nullopt;
  }
  // The first "@" ends the user info. A second one stays in the host or port, where no check
  // accepts it.
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    uri.UserInfo = authority.substr(0, at);
    if (!IsEscapedText(*uri.UserInfo, IsUserInfoCharacter)) {
      return std::nullopt;
    }
    authority.remove_prefix(at + 1);
  }
  if (!ParseHostAndPort(authority, uri)) {
    return std::nullopt;
  }
  return uri;
}

}  // namespace Zentravo::Kovra::Core::Protocol
