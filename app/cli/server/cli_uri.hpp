#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zentravo::Kovra::Cli {

// An absolute URI of the command line (an invitation link or a server address), split by the
// rules of RFC 3986: "scheme:" then, after "//", an authority, then path, query and fragment.
// Non-ASCII letters are allowed where an IRI allows them (path, query, fragment, a host
// name) as UTF-8. A host name is taken in its ASCII form, as browsers take it: its
// percent-escapes decoded, an internationalised name in its ASCII-compatible ("xn--") form
// (UTS #46, non-transitional), letters in lower case. Nothing else is decoded; the scheme is
// kept in lower case.
class CliUri {
 public:
  // UriFormatException when the text is not an absolute URI, or has an authority whose host
  // is empty or malformed or has no ASCII form. A host with non-ASCII characters loads the
  // IDNA library (IOException when it cannot be loaded).
  [[nodiscard]] static CliUri Parse(std::string_view text);

  [[nodiscard]] const std::string& Scheme() const noexcept { return scheme_; }
  [[nodiscard]] bool HasAuthority() const noexcept { return hasAuthority_; }
  [[nodiscard]] const std::optional<std::string>& UserInfo() const noexcept { return userInfo_; }
  // In its ASCII form; an IPv6 literal keeps its brackets.
  [[nodiscard]] const std::string& Host() const noexcept { return host_; }
  [[nodiscard]] std::optional<std::uint16_t> Port() const noexcept { return port_; }
  // Without the leading "?"; nothing when the URI has no "?".
  [[nodiscard]] const std::optional<std::string>& Query() const noexcept { return query_; }

  // Scheme, "://", the user information and "@" when present, the host and ":" with the port
  // when it is not the scheme's default; empty without an authority. With `maskPassword`, a
  // password in the user information (what follows its first ":") is shown as "***".
  [[nodiscard]] std::string SchemeAndAuthority(bool maskPassword = false) const;

  // The URI as written, except that a host name written with non-ASCII characters or
  // percent-escapes stands in its ASCII form (as Host() gives it).
  [[nodiscard]] const std::string& AsciiText() const noexcept { return asciiText_; }

  // The port a scheme uses when its URIs write none ("https" 443), or nothing.
  [[nodiscard]] static std::optional<std::uint16_t> DefaultPort(std::string_view scheme) noexcept;

 private:
  CliUri() = default;

  std::string asciiText_;
  std::string scheme_;
  bool hasAuthority_ = false;
  std::optional<std::string> userInfo_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> query_;
};

// The members of a query ("a=1&b=x+y"): split at "&", each "name=value" percent-decoded as
// UTF-8 with "+" read as a space (a malformed escape stays as written, bytes that are not
// UTF-8 become U+FFFD). Names are matched ignoring the case of ASCII letters, and the values
// of a name that occurs more than once are joined by ",", in order. An entry without "=" has
// no name and is left out. Members keep the order in which their names first occur.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> ParseQueryMembers(std::string_view query);

// The value of the member whose name equals `name` ignoring the case of ASCII letters.
[[nodiscard]] std::optional<std::string> FindQueryMember(
    const std::vector<std::pair<std::string, std::string>>& members, std::string_view name);

}  // namespace Zentravo::Kovra::Cli
