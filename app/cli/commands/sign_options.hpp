#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zentravo::Kovra::Cli {

// Reads an environment variable: nothing when it is not set (an empty value is a value).
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
[[nodiscard]] std::optional<std::string> ReadProcessEnvironment(const std::string& name);

// The options of "sign", resolved from its arguments and the environment; the certificate
// itself is loaded by the command, after these checks.
struct SignOptions {
  // Before its trailing "/" are removed; not yet checked to be a URI unless it came from --link.
  std::string BaseAddressText;
  std::int64_t DocumentId = 0;
  std::string Code;
  bool FullChain = false;
  std::int32_t TimeoutSeconds = 180;
  std::string Language;
  bool Yes = false;
  bool Check = false;
  std::optional<std::string> P12;
  std::optional<std::string> PasswordFile;
  std::optional<std::string> Thumbprint;
  std::optional<std::string> CaFile;

  // The option steps in their order: the parser's usage errors; a --link that is no absolute
  // URI (UriFormatException); a missing or malformed document id or a missing or empty code
  // (CliUsageException); --leaf-only with --full-chain (CliUsageException); a --timeout that
  // is no 32-bit integer (FormatException, OverflowException).
  [[nodiscard]] static SignOptions Resolve(const std::vector<std::string>& args, const EnvironmentReader& environment);

  // ASCII digits only (leading zeros allowed) within the signed 64-bit range.
  [[nodiscard]] static std::optional<std::int64_t> ParseDocumentId(std::string_view text) noexcept;

  // A signed 32-bit decimal integer, with white space around it and a leading sign allowed.
  // FormatException when the text is no integer, OverflowException when it is out of range.
  [[nodiscard]] static std::int32_t ParseTimeout(std::string_view text);
};

}  // namespace Zentravo::Kovra::Cli
