/*
 * A plain value that carries the file name, the attempt count and the language for one password
 * dialog. There are no setters, so a further attempt is described by a new request or by assigning
 * over the old one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Zentravo::Kovra::Core::Prompts {

// What one password dialog shows.
class PasswordRequest {
 public:
  PasswordRequest(std::string fileName, std::int32_t attempt, std::int32_t maxAttempts, bool previousAttemptWrong,
                  std::optional<std::string> language);

  // The certificate file's name as shown to the user.
  [[nodiscard]] const std::string& FileName() const noexcept { return fileName_; }
  // Counts from 1.
  [[nodiscard]] std::int32_t Attempt() const noexcept { return attempt_; }
  [[nodiscard]] std::int32_t MaxAttempts() const noexcept { return maxAttempts_; }
  [[nodiscard]] bool PreviousAttemptWrong() const noexcept { return previousAttemptWrong_; }
  // An empty value, or anything but "en", leads to the Portuguese set when passed to
  // PromptTexts::For.
  [[nodiscard]] const std::optional<std::string>& Language() const noexcept { return language_; }

  // Compares all five fields in declaration order; a field added later joins in by itself, unlike
  // in ToString.
  [[nodiscard]] bool operator==(const PasswordRequest&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string fileName_;
  std::int32_t attempt_;
  std::int32_t maxAttempts_;
  bool previousAttemptWrong_;
  std::optional<std::string> language_;
};

}  // namespace Zentravo::Kovra::Core::Prompts
