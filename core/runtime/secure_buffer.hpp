#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace Zentravo::Kovra::Core::Runtime {

// A password, as UTF-8 bytes, in storage that is overwritten with zeros before it is given
// back. Move-only: moving hands the storage over, so no second copy exists, and the source is
// left empty.
//
// Two ways to erase it: ZeroFill() overwrites every byte with zero and keeps the size (the
// array the caller owns and clears after each attempt; View() then shows only NUL bytes),
// Clear() wipes and releases the storage (size 0). Destruction and move-assignment wipe too.
class SecureBuffer {
 public:
  SecureBuffer() noexcept = default;
  // Copies the text; wiping the source is the caller's business.
  explicit SecureBuffer(std::string_view text);
  // `size` zero bytes, to be filled through Bytes().
  explicit SecureBuffer(std::size_t size);

  SecureBuffer(SecureBuffer&& other) noexcept;
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;
  ~SecureBuffer();

  [[nodiscard]] const char* data() const noexcept { return bytes_.get(); }
  [[nodiscard]] char* data() noexcept { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::string_view View() const noexcept { return {bytes_.get(), size_}; }
  [[nodiscard]] std::span<char> Bytes() noexcept { return {bytes_.get(), size_}; }

  void ZeroFill() noexcept;
  void Clear() noexcept;

  // True when every byte is zero (also when empty).
  [[nodiscard]] bool IsZeroed() const noexcept;

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Runtime
