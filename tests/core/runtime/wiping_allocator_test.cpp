/*
 * Checks that a vector on WipingAllocator gives its blocks back filled with zeros, whether it is
 * destroyed, grows or is assigned to. A WatchingArena below the allocator looks at each block as
 * it is released, and a vector with an ordinary allocator serves as the control.
 */
#include "core/runtime/wiping_allocator.hpp"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/core/runtime/watching_arena.hpp"

namespace {

using Zentravo::Kovra::Core::Runtime::WipingAllocator;
using Zentravo::Kovra::Core::Runtime::Testing::WatchingArena;
using WipedVector = std::vector<char, WipingAllocator<char>>;

constexpr std::string_view Secret = "correct horse battery staple";

// The block leaves with the returned vector, so the arena has no release on record when a test
// starts.
WipedVector SecretIn(WatchingArena& arena) {
  WipedVector bytes(Secret.begin(), Secret.end(), WipingAllocator<char>(&arena));
  return bytes;
}

// Without this control, the checks for wiped blocks could pass simply because the arena saw zeros
// everywhere.
TEST(WipingAllocatorTest, TheArenaSeesWhatAnOrdinaryAllocatorLeavesBehind) {
  WatchingArena arena;
  { const std::pmr::vector<char> plain(Secret.begin(), Secret.end(), &arena); }
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_FALSE(arena.Releases()[0].Wiped);
}

TEST(WipingAllocatorTest, EveryBlockIsWipedBeforeItIsGivenBack) {
  WatchingArena arena;
  { const WipedVector bytes = SecretIn(arena); }
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_EQ(arena.Releases()[0].Size, Secret.size());
  EXPECT_TRUE(arena.Releases()[0].Wiped);
  EXPECT_EQ(arena.LiveBlocks(), 0U);
}

TEST(WipingAllocatorTest, GrowingWipesTheBlockItLeaves) {
  WatchingArena arena;
  WipedVector bytes = SecretIn(arena);
  // Taken before the insertion, because a vector gives back its full capacity, not just the bytes
  // in use.
  const std::size_t firstCapacity = bytes.capacity();
  bytes.insert(bytes.end(), Secret.begin(), Secret.end());
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_EQ(arena.Releases()[0].Size, firstCapacity);
  EXPECT_TRUE(arena.Releases()[0].Wiped);
  EXPECT_EQ(std::string_view(bytes.data(), bytes.size()), std::string(Secret) + std::string(Secret));
}

TEST(WipingAllocatorTest, MovingIntoAContainerWipesWhatItHeldAndTakesTheBlock) {
  WatchingArena arena;
  WipedVector target = SecretIn(arena);
  WipedVector source(5, 'n', WipingAllocator<char>(&arena));
  const char* block = source.data();
  target = std::move(source);
  // Equal allocators let the target take the source's block as it is. The one release is therefore
  // the 28 bytes it held before, not the 5 of the source.
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_EQ(arena.Releases()[0].Size, Secret.size());
  EXPECT_TRUE(arena.Releases()[0].Wiped);
  EXPECT_EQ(target.data(), block);
  EXPECT_EQ(target.get_allocator(), WipingAllocator<char>(&arena));
}

TEST(WipingAllocatorTest, AllocatorsAreEqualWhenTheirUpstreamsAre) {
  WatchingArena arena;
  WatchingArena other;
  EXPECT_EQ(WipingAllocator<char>(), WipingAllocator<char>(std::pmr::new_delete_resource()));
  // Containers convert an allocator to other element types for their own use, and the upstream has
  // to survive that.
  EXPECT_EQ(WipingAllocator<char>(&arena), WipingAllocator<char>(WipingAllocator<int>(&arena)));
  EXPECT_NE(WipingAllocator<char>(&arena), WipingAllocator<char>(&other));
}

}  // namespace
