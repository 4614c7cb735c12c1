/*
 * Owns a heap block of characters and overwrites it with zeros before releasing it. Pointer and
 * size change together: a size of zero means there is no block, and wiping looks at the size
 * alone.
 */
#include "core/runtime/secure_buffer.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Zentravo::Kovra::Core::Runtime {

SecureBuffer::SecureBuffer(std::string_view text) : SecureBuffer(text.size()) {
  if (!text.empty()) {
    std::memcpy(bytes_.get(), text.data(), text.size());
  }
}

SecureBuffer::SecureBuffer(std::size_t size) : size_(size) {
  if (size > 0) {
    bytes_ = std::make_unique<char[]>(size);
  }
}

// The source's size is reset along with its pointer, because its destructor would otherwise wipe
// through a null pointer.
SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  if (this != &other) {
    // Wipe the old content first; assigning the pointer alone would free it unwiped.
    Clear();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecureBuffer::~SecureBuffer() { ZeroFill(); }

void SecureBuffer::ZeroFill() noexcept {
  if (size_ > 0) {
    // A plain memset just before the release could be optimised away; this call is not.
    OPENSSL_cleanse(bytes_.get(), size_);
  }
}

void SecureBuffer::Clear() noexcept {
  ZeroFill();
  bytes_.reset();
  size_ = 0;
}

bool SecureBuffer::IsZeroed() const noexcept {
  return std::all_of(bytes_.get(), bytes_.get() + size_, [](char c) { return c == '\0'; });
}

}  // namespace Zentravo::Kovra::Core::Runtime
