/*
 * Merges the command line, the environment and built-in defaults into one set of signing options.
 * Sources are applied from weakest to strongest: the text of the address, document id and code is
 * collected first, a link then overwrites what it carries, and only the surviving text is
 * validated. The two number parsers work on plain ASCII and differ in how they refuse: the
 * document id yields nothing, which becomes a usage error, while the timeout throws. An exception
 * at any step leaves the caller without a partial result.
 */
#include "app/cli/commands/sign_options.hpp"

#include <cstdlib>
#include <limits>

#include "app/cli/cli_args.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/server/cli_uri.hpp"
#include "core/runtime/errors.hpp"
#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

constexpr std::string_view MissingDocumentOrCode = "indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)";

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// The white space that may surround a number: space and U+0009 to U+000D.
constexpr bool IsNumberWhiteSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The value is copied at once because the pointer from getenv can be invalidated by a later change
// to the environment.
std::optional<std::string> ReadProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// `environment` must hold a callable, since an empty std::function throws when called. It is
// consulted only for the address and the code, and only when the matching option is absent.
SignOptions SignOptions::Resolve(const std::vector<std::string>& args, const EnvironmentReader& environment) {
  const CliArgs parsed = CliArgs::Parse(
      args, {"yes", "leaf-only", "full-chain", "check"},
      {"link", "base-url", "document-id", "code", "p12", "password-file", "thumbprint", "ca-file", "timeout", "lang"});
  SignOptions options;

  if (std::optional<std::string> baseUrl = parsed.Get("base-url")) {
    options.BaseAddressText = std::move(*baseUrl);
  } else if (std::optional<std::string> fromEnvironment = environment("ZENTRAVO_SIGN_BASE_URL")) {
    options.BaseAddressText = std::move(*fromEnvironment);
  } else {
    options.BaseAddressText = std::string(BuildSettings::DefaultSignBaseUrl);
  }

  std::optional<std::string> documentIdText = parsed.Get("document-id");
  std::optional<std::string> code = parsed.Get("code");
  // Only a missing option falls back to the variable. An empty code taken from the option stays
  // empty and is refused below.
  if (!code) {
    code = environment("ZENTRAVO_SIGN_CODE");
  }

  // Runs after the options so that the link wins. Its address always replaces the earlier one, but
  // the id and the code are replaced separately: a link with only documentId=7 still uses the code
  // found above.
  if (const std::optional<std::string> link = parsed.Get("link")) {
    const CliUri uri = CliUri::Parse(*link);
    options.BaseAddressText = uri.SchemeAndAuthority();
    const auto members = ParseQueryMembers(uri.Query().value_or(std::string()));
    if (std::optional<std::string> fromLink = FindQueryMember(members, "documentId")) {
      documentIdText = std::move(fromLink);
    }
    if (std::optional<std::string> fromLink = FindQueryMember(members, "code")) {
      code = std::move(fromLink);
    }
  }

  const std::optional<std::int64_t> documentId =
      documentIdText ? ParseDocumentId(*documentIdText) : std::optional<std::int64_t>();
  // Checked only after all sources are merged, because a link can supply what the options lack. It
  // also guards the two dereferences that follow.
  if (!documentId || !code || code->empty()) {
    throw CliUsageException(std::string(MissingDocumentOrCode));
  }
  options.DocumentId = *documentId;
  options.Code = std::move(*code);

  if (parsed.Has("leaf-only") && parsed.Has("full-chain")) {
    throw CliUsageException("--leaf-only e --full-chain são exclusivos");
  }
  // Without either switch this is false, so --leaf-only merely spells out the default and
  // otherwise matters only to the conflict check above.
  options.FullChain = parsed.Has("full-chain");

  options.TimeoutSeconds = ParseTimeout(parsed.Get("timeout").value_or("180"));
  options.Language = parsed.Get("lang").value_or("pt");
  options.Yes = parsed.Has("yes");
  options.Check = parsed.Has("check");
  options.P12 = parsed.Get("p12");
  options.PasswordFile = parsed.Get("password-file");
  options.Thumbprint = parsed.Get("thumbprint");
  options.CaFile = parsed.Get("ca-file");
  return options;
}

std::optional<std::int64_t> SignOptions::ParseDocumentId(std::string_view text) noexcept {
  if (text.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    const int digit = c - '0';
    // Tests before multiplying, so the signed value never overflows. At 922337203685477580 a next
    // digit 7 passes and gives the int64 maximum, while 8 lowers the limit to 922337203685477579
    // and is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::int32_t SignOptions::ParseTimeout(std::string_view text) {
  const std::string_view original = text;
  while (!text.empty() && IsNumberWhiteSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsNumberWhiteSpace(text.back())) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches blank text and a lone sign. Space after the sign, as in "- 5", fails the digit check
  // instead.
  if (text.empty()) {
    throw Core::Runtime::FormatException("The input string '" + std::string(original) +
                                         "' was not in a correct format.");
  }
  // The whole text is checked before any arithmetic, so a long number with a stray letter is a
  // format error, not an overflow.
  for (const char c : text) {
    if (!IsDigit(c)) {
      throw Core::Runtime::FormatException("The input string '" + std::string(original) +
                                           "' was not in a correct format.");
    }
  }
  // Accumulated as a negative number, whose range is the wider one.
  std::int64_t value = 0;
  constexpr std::int64_t Lowest = std::numeric_limits<std::int32_t>::min();
  for (const char c : text) {
    value = value * 10 - (c - '0');
    // Checking after each digit keeps the 64-bit accumulator far from its own limit, however long
    // the text is.
    if (value < Lowest) {
      throw Core::Runtime::OverflowException("Value was either too large or too small for an Int32.");
    }
  }
  // "-2147483648" is returned as accumulated, whereas "2147483648" passes the loop and is refused
  // here, one above the positive maximum.
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
      throw Core::Runtime::OverflowException("Value was either too large or too small for an Int32.");
    }
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace Zentravo::Kovra::Cli
