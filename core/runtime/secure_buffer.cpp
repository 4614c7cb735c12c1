#include "core/runtime/secure_buffer.hpp"

#include <algorithm>
#include <utility>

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
  const std::size_t used = bytes_.size();
  const std::size_t length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
  bytes_.resize(used + length);
  char* out = bytes_.data() + used;
  if (length == 1) {
    out[0] = static_cast<char>(codePoint);
    return;
  }
  // The lead byte carries the length in its high bits, each continuation byte six bits.
  constexpr unsigned char Leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t index = length - 1; index > 0; --index) {
    out[index] = static_cast<char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  out[0] = static_cast<char>(Leads[length] | codePoint);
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
