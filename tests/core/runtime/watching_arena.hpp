#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

namespace Zentravo::Kovra::Core::Runtime::Testing {

// Heap memory under watch: it records, for every block given back, whether the block held only
// zeros by then, and it shows the whole of a block still handed out. So a test sees what a
// container leaves behind without reading memory that has been freed.
class WatchingArena final : public std::pmr::memory_resource {
 public:
  struct Release {
    std::size_t Size;
    bool Wiped;
  };

  WatchingArena() = default;
  WatchingArena(const WatchingArena&) = delete;
  WatchingArena& operator=(const WatchingArena&) = delete;
  ~WatchingArena() override {
    for (const auto& [block, size] : live_) {
      ::operator delete(const_cast<void*>(block));
    }
  }

  [[nodiscard]] const std::vector<Release>& Releases() const noexcept { return releases_; }
  [[nodiscard]] bool EveryReleaseWiped() const {
    return std::all_of(releases_.begin(), releases_.end(), [](const Release& release) { return release.Wiped; });
  }
  [[nodiscard]] std::size_t LiveBlocks() const noexcept { return live_.size(); }
  // Every byte of the live block that starts at `block`, beyond the size its user sees too.
  [[nodiscard]] std::string Block(const void* block) const {
    const auto found = live_.find(block);
    return found == live_.end() ? std::string() : std::string(static_cast<const char*>(block), found->second);
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t /*alignment*/) override {
    void* block = ::operator new(bytes);
    live_[block] = bytes;
    return block;
  }
  void do_deallocate(void* block, std::size_t bytes, std::size_t /*alignment*/) override {
    const char* first = static_cast<const char*>(block);
    releases_.push_back({bytes, std::all_of(first, first + bytes, [](char c) { return c == '\0'; })});
    live_.erase(block);
    ::operator delete(block);
  }
  [[nodiscard]] bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::map<const void*, std::size_t> live_;
  std::vector<Release> releases_;
};

}  // namespace Zentravo::Kovra::Core::Runtime::Testing
