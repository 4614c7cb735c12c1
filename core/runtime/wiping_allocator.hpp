#pragma once

#include <cstddef>
#include <memory_resource>
#include <type_traits>

namespace Zentravo::Kovra::Core::Runtime {

// Overwrites the bytes with zeros in a way the compiler may not leave out.
void Wipe(void* data, std::size_t size) noexcept;

// Hands out memory from `upstream` (the global heap unless told otherwise) and wipes every
// block before giving it back. A container on it leaves nothing behind when it grows, is
// moved into or goes: each block it lets go of is wiped first.
//
// Never the allocator of a std::basic_string: a short string lives inside the string object
// and never reaches the allocator, so it would not be wiped.
template <typename T>
class WipingAllocator {
 public:
  using value_type = T;
  // A container moved into takes the source's block and allocator; its own block is released,
  // and wiped, through its own.
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  WipingAllocator() noexcept = default;
  explicit WipingAllocator(std::pmr::memory_resource* upstream) noexcept : upstream_(upstream) {}
  template <typename U>
  WipingAllocator(const WipingAllocator<U>& other) noexcept : upstream_(other.Upstream()) {}

  [[nodiscard]] T* allocate(std::size_t count) {
    return static_cast<T*>(upstream_->allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* pointer, std::size_t count) noexcept {
    Wipe(pointer, count * sizeof(T));
    upstream_->deallocate(pointer, count * sizeof(T), alignof(T));
  }

  [[nodiscard]] std::pmr::memory_resource* Upstream() const noexcept { return upstream_; }

  friend bool operator==(const WipingAllocator& left, const WipingAllocator& right) noexcept {
    return *left.upstream_ == *right.upstream_;
  }

 private:
  std::pmr::memory_resource* upstream_ = std::pmr::new_delete_resource();
};

}  // namespace Zentravo::Kovra::Core::Runtime
