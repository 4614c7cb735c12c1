#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A strict parser for absolute URIs with an authority ("scheme://authority[/path][?query][#fragment]"),
// as far as deciding whether a text is a web origin needs. Nothing is trimmed, decoded or
// resolved, and any byte outside printable ASCII makes the text not a URI. It is ours, not
// a library's, because the browser host starts once per browser connection and every
// shared library it loads costs start-up time.
namespace Zentravo::Kovra::Core::Protocol {

enum class UriHostKind {
  RegName,  // a registered name: unreserved characters and sub-delimiters, never percent-encoded
  IPv4,     // four decimal numbers of 0 to 255 without leading zeros
  IPv6,     // an IPv6 literal, written in square brackets
};

// The parts of a parsed URI, as views of the parsed text. The scheme and a registered name
// compare case-insensitively: Runtime::LowerAscii gives the form the parser reports.
struct AbsoluteUri {
  std::string_view Scheme;
  std::optional<std::string_view> UserInfo;  // what precedes "@" in the authority
  UriHostKind HostKind = UriHostKind::RegName;
  std::string_view Host;              // never empty; an IPv6 literal without its brackets
  std::optional<std::uint16_t> Port;  // absent when the authority writes none (or ":" alone)
  std::string_view PathQueryFragment;  // everything after the authority, possibly empty
};

// Nothing when the text is not an absolute URI with a non-empty host. A host whose last
// label is a number (decimal, or hexadecimal after "0x") is taken as an IPv4 address, so
// only the dotted-decimal form parses; a shorter or hexadecimal spelling is refused rather
// than rewritten.
[[nodiscard]] std::optional<AbsoluteUri> ParseAbsoluteUri(std::string_view text) noexcept;

}  // namespace Zentravo::Kovra::Core::Protocol
