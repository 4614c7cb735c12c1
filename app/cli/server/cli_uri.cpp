#include "app/cli/server/cli_uri.hpp"

#include <cstddef>

#include "core/runtime/ascii_case.hpp"
#include "app/cli/server/idn_library.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::EqualsIgnoringAsciiCase;
using Core::Runtime::LowerAscii;

using Core::Runtime::UriFormatException;

constexpr bool IsAlpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(char c) noexcept { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
constexpr bool IsUnreserved(char c) noexcept {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool IsSubDelimiter(char c) noexcept {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
constexpr bool IsSchemeCharacter(char c) noexcept {
  return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool IsUserInfoCharacter(char c) noexcept { return IsUnreserved(c) || IsSubDelimiter(c) || c == ':'; }
constexpr bool IsRegNameCharacter(char c) noexcept { return IsUnreserved(c) || IsSubDelimiter(c); }
constexpr bool IsIpLiteralCharacter(char c) noexcept { return IsHexDigit(c) || c == ':' || c == '.'; }
// Path, query and fragment; "#" is handled apart because it may occur once only.
constexpr bool IsTailCharacter(char c) noexcept {
  return IsUnreserved(c) || IsSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

[[noreturn]] void Invalid(std::string_view reason) { throw UriFormatException("Invalid URI: " + std::string(reason)); }

int HexValue(char c) noexcept {
  if (IsDigit(c)) {
    return c - '0';
  }
  return LowerAscii(c) - 'a' + 10;
}

// Characters of the class and well-formed percent-escapes; with `allowUtf8`, also the
// non-ASCII characters of well-formed UTF-8.
bool IsEscapedText(std::string_view text, bool (*isPlain)(char) noexcept, bool allowUtf8) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
        return false;
      }
      i += 3;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      if (!allowUtf8 || !Core::Runtime::Text::DecodeNext(text, i)) {
        return false;
      }
    } else if (isPlain(c)) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) {
      Invalid("Invalid port specified.");
    }
  }
  if (text.empty()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) {
      Invalid("Invalid port specified.");
    }
  }
  return static_cast<std::uint16_t>(value);
}

// The bytes that well-formed percent-escapes stand for; a malformed escape stays as written.
std::string PercentDecoded(std::string_view text, bool plusIsSpace) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return bytes;
}

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Registered-name characters, and with `allowNonAscii` any byte of a non-ASCII character;
// never a percent sign, a control character or a delimiter.
bool IsPlainName(std::string_view name, bool allowNonAscii) noexcept {
  for (const char c : name) {
    const bool nonAscii = static_cast<unsigned char>(c) >= 0x80;
    if (nonAscii ? !allowNonAscii : !IsRegNameCharacter(c)) {
      return false;
    }
  }
  return !name.empty();
}

// A registered name as a browser reads it: its percent-escapes decoded as UTF-8, then, when
// it holds non-ASCII characters, its ASCII-compatible form ("münchen" and "m%C3%BCnchen"
// both give "xn--mnchen-3ya"), else its ASCII letters in lower case. What comes out must be
// a plain registered name again ("a%2Fb" stays refused).
std::string AsciiRegName(std::string_view host) {
  if (host.empty() || !IsEscapedText(host, IsRegNameCharacter, true)) {
    Invalid("The hostname could not be parsed.");
  }
  std::string name = PercentDecoded(host, false);
  // Checked before the conversion too: an escaped NUL would end the library's text early.
  if (!Core::Runtime::Text::IsValidUtf8(name) || !IsPlainName(name, true)) {
    Invalid("The hostname could not be parsed.");
  }
  name = IsAscii(name) ? LowerAscii(name) : IdnLibrary::Instance().ToAscii(name);
  if (!IsPlainName(name, false)) {
    Invalid("The hostname could not be parsed.");
  }
  return name;
}

// Form decoding of one query name or value.
std::string DecodeQueryText(std::string_view text) {
  const std::string bytes = PercentDecoded(text, true);
  std::string decoded;
  decoded.reserve(bytes.size());
  Core::Runtime::Text::ForEachReplacedPiece(bytes, Core::Runtime::Text::Replacement::PerByte,
                                            [&decoded](std::string_view piece) { decoded.append(piece); });
  return decoded;
}

}  // namespace

CliUri CliUri::Parse(std::string_view text) {
  if (text.empty()) {
    Invalid("The URI is empty.");
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) {
    Invalid("The format of the URI could not be determined.");
  }
  CliUri uri;
  const std::string_view scheme = text.substr(0, colon);
  for (const char c : scheme) {
    if (!IsSchemeCharacter(c)) {
      Invalid("The URI scheme is not valid.");
    }
  }
  uri.scheme_ = LowerAscii(scheme);
  uri.asciiText_ = std::string(text);

  std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    uri.hasAuthority_ = true;

    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      if (!IsEscapedText(userInfo, IsUserInfoCharacter, false)) {
        Invalid("The user information could not be parsed.");
      }
      uri.userInfo_ = std::string(userInfo);
      authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    if (authority.starts_with('[')) {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos || close == 1 ||
          !IsEscapedText(authority.substr(1, close - 1), IsIpLiteralCharacter, false)) {
        Invalid("The hostname could not be parsed.");
      }
      uri.host_ = LowerAscii(authority.substr(0, close + 1));
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') {
          Invalid("The hostname could not be parsed.");
        }
        portText = after.substr(1);
      }
    } else {
      const std::size_t portColon = authority.find(':');
      const std::string_view host = authority.substr(0, portColon);
      uri.host_ = AsciiRegName(host);
      if (!IsAscii(host) || host.find('%') != std::string_view::npos) {
        const auto hostStart = static_cast<std::size_t>(host.data() - text.data());
        uri.asciiText_ = std::string(text.substr(0, hostStart)) + uri.host_ +
                         std::string(text.substr(hostStart + host.size()));
      }
      if (portColon != std::string_view::npos) {
        portText = authority.substr(portColon + 1);
      }
    }
    uri.port_ = ParsePort(portText);
  }

  const std::size_t hash = rest.find('#');
  const std::string_view beforeFragment = rest.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
  if (!IsEscapedText(beforeFragment, IsTailCharacter, true) || !IsEscapedText(fragment, IsTailCharacter, true)) {
    Invalid("The URI contains characters that are not allowed.");
  }
  const std::size_t question = beforeFragment.find('?');
  if (question != std::string_view::npos) {
    uri.query_ = std::string(beforeFragment.substr(question + 1));
  }
  return uri;
}

std::string CliUri::SchemeAndAuthority(bool maskPassword) const {
  if (!hasAuthority_) {
    return {};
  }
  std::string text = scheme_ + "://";
  if (userInfo_) {
    const std::size_t colon = userInfo_->find(':');
    if (maskPassword && colon != std::string::npos) {
      text.append(*userInfo_, 0, colon).append(":***");
    } else {
      text += *userInfo_;
    }
    text += '@';
  }
  text += host_;
  if (port_ && port_ != DefaultPort(scheme_)) {
    text += ':' + std::to_string(*port_);
  }
  return text;
}

std::optional<std::uint16_t> CliUri::DefaultPort(std::string_view scheme) noexcept {
  struct Known {
    std::string_view Scheme;
    std::uint16_t Port;
  };
  static constexpr Known KnownPorts[] = {{"http", 80},   {"https", 443}, {"ws", 80},     {"wss", 443}, {"ftp", 21},
                                         {"gopher", 70}, {"nntp", 119},  {"telnet", 23}, {"ldap", 389}};
  for (const Known& known : KnownPorts) {
    if (EqualsIgnoringAsciiCase(known.Scheme, scheme)) {
      return known.Port;
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ParseQueryMembers(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> members;
  while (true) {
    const std::size_t ampersand = query.find('&');
    const std::string_view entry = query.substr(0, ampersand);
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      std::string name = DecodeQueryText(entry.substr(0, equals));
      std::string value = DecodeQueryText(entry.substr(equals + 1));
      bool joined = false;
      for (auto& [knownName, knownValue] : members) {
        if (EqualsIgnoringAsciiCase(knownName, name)) {
          knownValue.append(",").append(value);
          joined = true;
          break;
        }
      }
      if (!joined) {
        members.emplace_back(std::move(name), std::move(value));
      }
    }
    if (ampersand == std::string_view::npos) {
      return members;
    }
    query.remove_prefix(ampersand + 1);
  }
}

std::optional<std::string> FindQueryMember(const std::vector<std::pair<std::string, std::string>>& members,
                                           std::string_view name) {
  for (const auto& [memberName, value] : members) {
    if (EqualsIgnoringAsciiCase(memberName, name)) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace Zentravo::Kovra::Cli
