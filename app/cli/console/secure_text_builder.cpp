/*
 * Keeps secret text at the front of a larger wiped block, where `size_` counts the bytes in use
 * and the storage's own size serves as the capacity. Appending reserves room first and then writes
 * at `size_`; both removals go through one helper that erases the dropped bytes before shortening
 * the text.
 */
#include "app/cli/console/secure_text_builder.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Zentravo::Kovra::Cli {

using Core::Runtime::SecureBuffer;

void SecureTextBuilder::Reserve(std::size_t capacity) {
  if (capacity <= storage_.size()) {
    return;
  }
  // At least doubles, with a floor of 32, so typing key by key rarely reallocates: a full 32-byte
  // block asked for 33 grows to 64, but asked for 100 grows to 100.
  SecureBuffer larger(std::max(capacity, std::max<std::size_t>(32, storage_.size() * 2)));
  if (size_ > 0) {
    std::memcpy(larger.data(), storage_.data(), size_);
  }
  // The move wipes the old block before releasing it.
  storage_ = std::move(larger);
}

// `bytes` must not view this builder's own storage, because growing replaces the block before the
// copy.
void SecureTextBuilder::Append(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  Reserve(size_ + bytes.size());
  std::memcpy(storage_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void SecureTextBuilder::AppendCodePoint(char32_t codePoint) {
  // Four bytes at most, built in place rather than in a temporary string.
  Reserve(size_ + 4);
  // Taken after Reserve, which may have replaced the block. As an example, U+20AC takes the
  // three-byte branch and becomes E2 82 AC.
  char* out = storage_.data() + size_;
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    size_ += 1;
  } else if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    size_ += 2;
  } else if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    size_ += 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    size_ += 4;
  }
}

// `count` must not exceed `size_`. OPENSSL_cleanse is used because a plain memset could be
// optimized away.
void SecureTextBuilder::Forget(std::size_t count) noexcept {
  OPENSSL_cleanse(storage_.data() + size_ - count, count);
  size_ -= count;
}

void SecureTextBuilder::RemoveLastCodePoint() noexcept {
  if (size_ == 0) {
    return;
  }
  std::size_t start = size_ - 1;
  // Step back over continuation bytes (10xxxxxx) to the start of the character.
  while (start > 0 && (static_cast<unsigned char>(storage_.data()[start]) & 0xC0) == 0x80) {
    --start;
  }
  Forget(size_ - start);
}

// Counts first and erases once: "abc\r\n\n" drops three bytes, and line breaks inside the text
// stay.
void SecureTextBuilder::RemoveTrailingLineBreaks() noexcept {
  std::size_t count = 0;
  while (count < size_) {
    const char last = storage_.data()[size_ - count - 1];
    if (last != '\r' && last != '\n') {
      break;
    }
    ++count;
  }
  if (count > 0) {
    Forget(count);
  }
}

SecureBuffer SecureTextBuilder::ToSecureBuffer() const { return SecureBuffer(View()); }

}  // namespace Zentravo::Kovra::Cli
