#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Cli {

// A growing buffer for secrets: a password being typed or decoded, a file that may hold a
// key in the clear. Its storage is wiped whenever it moves to a larger block and when the
// builder goes, so no copy of the secret is left behind in freed memory.
class SecureTextBuilder {
 public:
  SecureTextBuilder() = default;
  SecureTextBuilder(const SecureTextBuilder&) = delete;
  SecureTextBuilder& operator=(const SecureTextBuilder&) = delete;
  // Moving hands the storage over; the source is left empty.
  SecureTextBuilder(SecureTextBuilder&& other) noexcept
      : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}
  SecureTextBuilder& operator=(SecureTextBuilder&& other) noexcept {
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~SecureTextBuilder() = default;

  void Append(std::string_view bytes);
  // Appends the UTF-8 form of a code point (not a surrogate).
  void AppendCodePoint(char32_t codePoint);
  // Removes the last character: the whole UTF-8 sequence, not just its last byte. Nothing
  // happens when the text is empty.
  void RemoveLastCodePoint() noexcept;
  // Removes every carriage return and line feed at the end.
  void RemoveTrailingLineBreaks() noexcept;

  [[nodiscard]] std::size_t Size() const noexcept { return size_; }
  [[nodiscard]] std::string_view View() const noexcept { return storage_.View().substr(0, size_); }

  // A new buffer holding exactly the text.
  [[nodiscard]] Core::Runtime::SecureBuffer ToSecureBuffer() const;

 private:
  void Reserve(std::size_t capacity);
  void Forget(std::size_t count) noexcept;

  Core::Runtime::SecureBuffer storage_;
  std::size_t size_ = 0;
};

}  // namespace Zentravo::Kovra::Cli
