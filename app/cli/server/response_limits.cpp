/*
 * Words a byte limit for error messages, in whole MiB when it divides evenly, otherwise in KiB
 * rounded down.
 */
#include "app/cli/server/response_limits.hpp"

#include <fmt/format.h>

namespace Zentravo::Kovra::Cli {

std::string ByteLimitText(std::size_t bytes) {
  return bytes % (1024 * 1024) == 0 ? fmt::format("{} MiB ({} bytes)", bytes / (1024 * 1024), bytes)
                                    : fmt::format("{} KiB ({} bytes)", bytes / 1024, bytes);
}

}  // namespace Zentravo::Kovra::Cli
