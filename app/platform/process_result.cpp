/*
 * Constructs, prints and hashes the outcome of a child process; both constructors end with the
 * texts in the wiping storage, and printing and hashing read them through views.
 */
#include "app/platform/process_result.hpp"

#include <utility>

namespace Zentravo::Kovra::Platform::Unix {

ProcessResult::ProcessResult(std::int32_t exitCode, std::string_view standardOutput, std::string_view standardError)
    : exitCode_(exitCode),
      standardOutput_(standardOutput.begin(), standardOutput.end()),
      standardError_(standardError.begin(), standardError.end()) {}

ProcessResult::ProcessResult(std::int32_t exitCode, Text&& standardOutput, Text&& standardError) noexcept
    : exitCode_(exitCode), standardOutput_(std::move(standardOutput)), standardError_(std::move(standardError)) {}

std::string ProcessResult::ToString() const {
  return "ProcessResult { ExitCode = " + std::to_string(exitCode_) + ", StandardOutput = " +
         std::string(StandardOutput()) + ", StandardError = " + std::string(StandardError()) + " }";
}

}  // namespace Zentravo::Kovra::Platform::Unix

std::size_t std::hash<Zentravo::Kovra::Platform::Unix::ProcessResult>::operator()(
    const Zentravo::Kovra::Platform::Unix::ProcessResult& result) const noexcept {
  // Covers the same three fields as the defaulted equality, so equal results get equal hashes.
  std::size_t seed = std::hash<std::int32_t>{}(result.ExitCode());
  const auto combine = [&seed](std::size_t value) {
    // The shifts mix in the earlier seed, so order counts: output "a" with an empty error text and
    // the reverse normally hash differently.
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
  };
  combine(std::hash<std::string_view>{}(result.StandardOutput()));
  combine(std::hash<std::string_view>{}(result.StandardError()));
  return seed;
}
