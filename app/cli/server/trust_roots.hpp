#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/certificates/certificate.hpp"

namespace Zentravo::Kovra::Cli {

// Certificates that the signing-server client trusts as roots besides the system's.
using TrustRoots = std::vector<Core::Certificates::X509Ptr>;

// The extra roots: the PEM file at `path`, or, without a path, the one named by SSL_CERT_FILE.
// Nothing when the path is empty, or when no path is given and the variable is unset or
// empty; an empty collection for a file without certificates. Only CERTIFICATE blocks are
// decoded; blocks with other labels are skipped as they stand, even when their contents are
// no base64. A pipe is read to its end. FileNotFoundException for a missing file,
// IOException when it cannot be read or holds more than 16 MiB, CryptographicException for a
// malformed certificate block or a block without an END line.
[[nodiscard]] std::optional<TrustRoots> LoadTrustRoots(const std::optional<std::string>& path);

}  // namespace Zentravo::Kovra::Cli
