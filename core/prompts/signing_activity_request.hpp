/*
 * A small value for a signing window: the constructor sets its fields, the accessors only read
 * them, and equality compares them all.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Zentravo::Kovra::Core::Prompts {

// What a signing-in-progress window would show.
class SigningActivityRequest {
 public:
  SigningActivityRequest(std::string origin, std::int32_t documentCount, std::optional<std::string> language);

  // The reference points into this object and must not outlive it.
  [[nodiscard]] const std::string& Origin() const noexcept { return origin_; }
  [[nodiscard]] std::int32_t DocumentCount() const noexcept { return documentCount_; }
  [[nodiscard]] const std::optional<std::string>& Language() const noexcept { return language_; }

  // A field added later joins this comparison by itself, but not ToString.
  [[nodiscard]] bool operator==(const SigningActivityRequest&) const = default;
  [[nodiscard]] std::string ToString() const;

 private:
  std::string origin_;
  std::int32_t documentCount_;
  std::optional<std::string> language_;
};

}  // namespace Zentravo::Kovra::Core::Prompts
