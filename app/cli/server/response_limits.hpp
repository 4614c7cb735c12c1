#pragma once

#include <cstddef>
#include <string>

namespace Zentravo::Kovra::Cli {

// The signing server answers with a few kilobytes of JSON; this is a thousand times more and
// still little memory. The body is counted as it arrives, after decompression, so that a
// compression bomb or an endless chunked body ends there instead of filling memory; its text
// is bounded alike once decoded from its charset.
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{16} * 1024 * 1024;

// A limit as the client's messages name it: "16 MiB (16777216 bytes)", "256 KiB (262144 bytes)".
[[nodiscard]] std::string ByteLimitText(std::size_t bytes);

}  // namespace Zentravo::Kovra::Cli
