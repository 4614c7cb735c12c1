#include "core/runtime/secure_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Core::Runtime {

SecureBuffer::SecureBuffer(std::string_view text, std::pmr::memory_resource* arena)
    : bytes_(text.begin(), text.end(), WipingAllocator<char>(arena)) {}

SecureBuffer::SecureBuffer(std::size_t size, std::pmr::memory_resource* arena)
    : bytes_(size, '\0', WipingAllocator<char>(arena)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  // The storage held so far leaves with `taken`, which wipes it as it goes.
  std::vector<char, WipingAllocator<char>> taken(std::move(other.bytes_));
  bytes_.swap(taken);
  return *this;
}

void SecureBuffer::Append(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void SecureBuffer::AppendCodePoint(char32_t codePoint) {
  // Room first, growing as appending would, so that nothing can throw while the encoded
  // character lies on the stack.
  constexpr std::size_t MaxEncodedBytes = 4;
  if (bytes_.capacity() - bytes_.size() < MaxEncodedBytes) {
    bytes_.reserve(std::max(bytes_.capacity() * 2, bytes_.size() + MaxEncodedBytes));
  }
  Text::Utf8Bytes encoded = Text::EncodeUtf8(codePoint);
  Append(encoded.View());
  Wipe(encoded.Bytes.data(), encoded.Bytes.size());  // a character of a password
}

void SecureBuffer::Reserve(std::size_t capacity) { bytes_.reserve(capacity); }

void SecureBuffer::Resize(std::size_t size) {
  if (size < bytes_.size()) {
    Wipe(bytes_.data() + size, bytes_.size() - size);
  }
  bytes_.resize(size);
}

void SecureBuffer::ZeroFill() noexcept { Wipe(bytes_.data(), bytes_.size()); }

void SecureBuffer::Clear() noexcept {
  // Released at once, and so wiped, rather than kept for reuse as clear() would.
  std::vector<char, WipingAllocator<char>>(bytes_.get_allocator()).swap(bytes_);
}

bool SecureBuffer::IsZeroed() const noexcept {
  return std::all_of(bytes_.begin(), bytes_.end(), [](char c) { return c == '\0'; });
}

}  // namespace Zentravo::Kovra::Core::Runtime
