#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/wiping_allocator.hpp"

namespace Zentravo::Kovra::Platform::Unix {

// The exit code and the whole standard output and standard error (UTF-8 texts) of a
// finished child process.
//
// A dialog's answer, a typed password included, travels in StandardOutput. The texts are
// therefore kept in storage that is wiped before it is released, by copies, assignments and
// destruction alike, so a result needs no wiping of its own; a copy the caller takes of a
// text is the caller's to wipe.
class ProcessResult {
 public:
  // Storage of one text, wiped before it is released.
  using Text = std::vector<char, Core::Runtime::WipingAllocator<char>>;

  // Copies the texts; wiping the sources is the caller's business.
  ProcessResult(std::int32_t exitCode, std::string_view standardOutput, std::string_view standardError);
  // Takes the texts' storage as it is, so a read answer is not copied once more.
  ProcessResult(std::int32_t exitCode, Text&& standardOutput, Text&& standardError) noexcept;

  [[nodiscard]] std::int32_t ExitCode() const noexcept { return exitCode_; }
  [[nodiscard]] std::string_view StandardOutput() const noexcept {
    return {standardOutput_.data(), standardOutput_.size()};
  }
  [[nodiscard]] std::string_view StandardError() const noexcept {
    return {standardError_.data(), standardError_.size()};
  }

  [[nodiscard]] bool operator==(const ProcessResult& other) const = default;

  // "ProcessResult { ExitCode = 0, StandardOutput = ..., StandardError = ... }", texts as they are.
  [[nodiscard]] std::string ToString() const;

 private:
  std::int32_t exitCode_;
  Text standardOutput_;
  Text standardError_;
};

}  // namespace Zentravo::Kovra::Platform::Unix

template <>
struct std::hash<Zentravo::Kovra::Platform::Unix::ProcessResult> {
  [[nodiscard]] std::size_t operator()(const Zentravo::Kovra::Platform::Unix::ProcessResult& result) const noexcept;
};
