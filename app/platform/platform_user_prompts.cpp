/*
 * Searches PATH for zenity and puts one set of prompts, real or fallback, behind the interface
 * that the browser host calls. Create hands the environment reader it searched with to the zenity
 * prompts too, so both see the same environment. Both of its branches fill inner_, so the
 * forwarding methods use it without a null check; an object that has been moved from holds null
 * and must not be asked anything.
 */
#include "app/platform/platform_user_prompts.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/platform/unavailable_user_prompts.hpp"

namespace Zentravo::Kovra::Platform {

namespace {

// Follows symbolic links, as starting the program would: a link to a directory is a
// directory, a dangling link cannot be examined.
bool IsFileOtherThanDirectory(const std::string& candidate) {
  // This overload reports a failed lookup in `error` instead of throwing, so a PATH directory that
  // cannot be searched costs only its own candidate and the loop in FindOnPath goes on.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(candidate, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

using Core::Runtime::SecureBuffer;
using Core::Runtime::Task;

PlatformUserPrompts::PlatformUserPrompts(std::unique_ptr<Core::Prompts::IUserPrompts> inner) noexcept
    : inner_(std::move(inner)) {}

PlatformUserPrompts PlatformUserPrompts::Create(std::int64_t /*parentWindow*/, const EnvironmentReader& environment) {
  if (std::optional<std::string> zenity = FindOnPath("zenity", environment)) {
    return PlatformUserPrompts(std::make_unique<Unix::ZenityUserPrompts>(std::move(*zenity), environment));
  }
  return PlatformUserPrompts(std::make_unique<UnavailableUserPrompts>());
}

std::optional<std::string> PlatformUserPrompts::FindOnPath(std::string_view name,
                                                           const EnvironmentReader& environment) {
  const std::optional<std::string> path = environment("PATH");
  if (!path) {
    return std::nullopt;
  }
  std::string_view rest = *path;
  while (!rest.empty()) {
    // The last entry has no separator, and substr with npos then takes all that is left:
    // "/usr/bin:/bin" gives "/usr/bin", then "/bin", after which the empty rest ends the loop.
    const std::size_t separator = rest.find(':');
    const std::string_view entry = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    // Without this, an empty entry would gain a slash below and become "/zenity", a lookup in the
    // root directory.
    if (entry.empty()) {
      continue;
    }
    std::string candidate(entry);
    if (!candidate.ends_with('/')) {
      candidate += '/';
    }
    candidate += name;
    if (IsFileOtherThanDirectory(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

Task<bool> PlatformUserPrompts::ConfirmSignAsync(const Core::Prompts::SignConfirmationRequest& request,
                                                 std::stop_token cancellation) {
  // The inner task is returned without being awaited here, so its result or failure reaches the
  // caller directly.
  return inner_->ConfirmSignAsync(request, std::move(cancellation));
}

Task<std::optional<std::string>> PlatformUserPrompts::PickCertificateFileAsync(std::optional<std::string> language,
                                                                               std::stop_token cancellation) {
  return inner_->PickCertificateFileAsync(std::move(language), std::move(cancellation));
}

Task<std::optional<SecureBuffer>> PlatformUserPrompts::AskPasswordAsync(const Core::Prompts::PasswordRequest& request,
                                                                        std::stop_token cancellation) {
  return inner_->AskPasswordAsync(request, std::move(cancellation));
}

Core::Prompts::SigningActivityPtr PlatformUserPrompts::BeginSigningActivity(
    const Core::Prompts::SigningActivityRequest& request) {
  return inner_->BeginSigningActivity(request);
}

}  // namespace Zentravo::Kovra::Platform
