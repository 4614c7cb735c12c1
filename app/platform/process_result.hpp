#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Zentravo::Kovra::Platform::Unix {

// The exit code and the whole standard output and standard error (UTF-8 texts) of a
// finished child process.
//
// A dialog's answer, a typed password included, travels in StandardOutput. Every
// ProcessResult therefore overwrites its texts with zeros when it is destroyed or assigned
// over, so a result needs no wiping of its own; a copy the caller takes of a text is the
// caller's to wipe.
class ProcessResult {
 public:
  ProcessResult(std::int32_t exitCode, std::string standardOutput, std::string standardError);
  ProcessResult(const ProcessResult& other) = default;
  ProcessResult(ProcessResult&& other) noexcept = default;
  ProcessResult& operator=(const ProcessResult& other);
  ProcessResult& operator=(ProcessResult&& other) noexcept;
  ~ProcessResult();

  [[nodiscard]] std::int32_t ExitCode() const noexcept { return exitCode_; }
  [[nodiscard]] const std::string& StandardOutput() const noexcept { return standardOutput_; }
  [[nodiscard]] const std::string& StandardError() const noexcept { return standardError_; }

  [[nodiscard]] bool operator==(const ProcessResult& other) const = default;

  // "ProcessResult { ExitCode = 0, StandardOutput = ..., StandardError = ... }", texts as they are.
  [[nodiscard]] std::string ToString() const;

 private:
  void Wipe() noexcept;

  std::int32_t exitCode_;
  std::string standardOutput_;
  std::string standardError_;
};

}  // namespace Zentravo::Kovra::Platform::Unix

template <>
struct std::hash<Zentravo::Kovra::Platform::Unix::ProcessResult> {
  [[nodiscard]] std::size_t operator()(const Zentravo::Kovra::Platform::Unix::ProcessResult& result) const noexcept;
};
