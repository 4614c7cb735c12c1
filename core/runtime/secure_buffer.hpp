#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "core/runtime/wiping_allocator.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// A secret, such as a password as UTF-8 bytes or a file that may hold a key in the clear, in
// storage that is overwritten with zeros before it is given back: when it goes, when it is
// moved into, when it grows into a larger block and when it is cleared. Move-only: moving
// hands the storage over, so no second copy exists, and the source is left empty.
//
// Two ways to erase it: ZeroFill() overwrites every byte with zero and keeps the size (the
// array the caller owns and clears after each attempt; View() then shows only NUL bytes),
// Clear() wipes and releases the storage (size 0).
class SecureBuffer {
 public:
  SecureBuffer() noexcept = default;
  // Copies the text; wiping the source is the caller's business. `arena` is where the
  // storage comes from.
  explicit SecureBuffer(std::string_view text, std::pmr::memory_resource* arena = std::pmr::new_delete_resource());
  // `size` zero bytes, to be filled through Bytes().
  explicit SecureBuffer(std::size_t size, std::pmr::memory_resource* arena = std::pmr::new_delete_resource());

  SecureBuffer(SecureBuffer&& other) noexcept = default;
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;
  ~SecureBuffer() = default;

  [[nodiscard]] const char* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] char* data() noexcept { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  [[nodiscard]] std::string_view View() const noexcept { return {bytes_.data(), bytes_.size()}; }
  [[nodiscard]] std::span<char> Bytes() noexcept { return bytes_; }
  // The same bytes as octets, for the decoders that take them so.
  [[nodiscard]] std::span<const std::uint8_t> Octets() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

  void Append(std::string_view bytes);
  // Appends the UTF-8 form of a code point (not a surrogate), built in place.
  void AppendCodePoint(char32_t codePoint);
  void Reserve(std::size_t capacity);
  // Grows with zero bytes, or shrinks, wiping the bytes it drops.
  void Resize(std::size_t size);

  void ZeroFill() noexcept;
  void Clear() noexcept;

  // True when every byte is zero (also when empty).
  [[nodiscard]] bool IsZeroed() const noexcept;

 private:
  std::vector<char, WipingAllocator<char>> bytes_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
