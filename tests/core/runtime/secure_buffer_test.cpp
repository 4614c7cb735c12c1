/*
 * Checks SecureBuffer from two sides: the content it shows, and what it leaves behind in memory.
 * For the second, a WatchingArena serves as its memory resource and notes, at the moment a block
 * is given back, whether that block held only zeros, so a wipe counts only if it comes before the
 * release. In those tests the arena is declared before the buffer, because the buffer still
 * returns its block to it on destruction.
 */
#include "core/runtime/secure_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/text.hpp"
#include "tests/core/runtime/watching_arena.hpp"

namespace {

using Zentravo::Kovra::Core::Runtime::SecureBuffer;

TEST(SecureBufferTest, HoldsACopyOfTheText) {
  const SecureBuffer buffer(std::string_view("pässwörd"));
  EXPECT_EQ(buffer.View(), "pässwörd");
  // Sizes count bytes, not characters: eight characters, two of which take two bytes in UTF-8,
  // make 10.
  EXPECT_EQ(buffer.size(), 10U);
  EXPECT_FALSE(buffer.IsZeroed());
}

TEST(SecureBufferTest, ZeroFillKeepsTheArrayButOnlyZeros) {
  SecureBuffer buffer(std::string_view("secret"));
  const char* storage = buffer.data();
  buffer.ZeroFill();
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer.View(), std::string_view("\0\0\0\0\0\0", 6));
  EXPECT_TRUE(buffer.IsZeroed());
}

TEST(SecureBufferTest, ClearLeavesItEmpty) {
  SecureBuffer buffer(std::string_view("secret"));
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.View(), "");
  // Clearing a buffer that is already empty has to be harmless.
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
}

TEST(SecureBufferTest, MovingHandsTheStorageOverAndLeavesTheSourceEmpty) {
  SecureBuffer source(std::string_view("secret"));
  const char* storage = source.data();
  SecureBuffer target(std::move(source));
  // The same address shows that the secret was not copied, so no second block holds it.
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.View(), "secret");
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point

  SecureBuffer other(std::string_view("old"));
  other = std::move(target);
  EXPECT_EQ(other.View(), "secret");
  EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecureBufferTest, SizedBufferStartsZeroedAndIsWritable) {
  SecureBuffer buffer(std::size_t{3});
  EXPECT_TRUE(buffer.IsZeroed());
  buffer.Bytes()[0] = 'a';
  buffer.Bytes()[2] = 'c';
  // The byte in the middle was never written and still has the zero it started with.
  EXPECT_EQ(buffer.View(), std::string_view("a\0c", 3));

  const SecureBuffer empty(std::string_view{});
  EXPECT_TRUE(empty.empty());
  // An empty buffer counts as zeroed, as it has no byte that is not zero.
  EXPECT_TRUE(empty.IsZeroed());
}

using Zentravo::Kovra::Core::Runtime::Testing::WatchingArena;

constexpr std::string_view Secret = "correct horse battery staple";

TEST(SecureBufferStorageTest, DestructionWipesTheStorage) {
  WatchingArena arena;
  { const SecureBuffer buffer(Secret, &arena); }
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_TRUE(arena.Releases()[0].Wiped);
}

TEST(SecureBufferStorageTest, ClearWipesAndReleasesTheStorageAtOnce) {
  WatchingArena arena;
  SecureBuffer buffer(Secret, &arena);
  buffer.Clear();
  EXPECT_EQ(arena.LiveBlocks(), 0U);
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_TRUE(arena.Releases()[0].Wiped);
  buffer.Append("again");
  EXPECT_EQ(arena.LiveBlocks(), 1U) << "a cleared buffer keeps its arena";
}

TEST(SecureBufferStorageTest, MoveAssignmentWipesWhatTheTargetHeld) {
  WatchingArena arena;
  SecureBuffer target(Secret, &arena);
  SecureBuffer source(std::string_view("new"), &arena);
  target = std::move(source);
  // Only the target's old block is given back. The source's block changes hands, as both use the
  // same arena.
  ASSERT_EQ(arena.Releases().size(), 1U);
  EXPECT_EQ(arena.Releases()[0].Size, Secret.size());
  EXPECT_TRUE(arena.Releases()[0].Wiped);
  EXPECT_EQ(target.View(), "new");
}

TEST(SecureBufferStorageTest, GrowingWipesEveryBlockItLeaves) {
  WatchingArena arena;
  // Starting empty forces the buffer to move to larger blocks as it grows, through each of the
  // three calls that can lengthen it.
  SecureBuffer buffer(std::string_view{}, &arena);
  for (const char c : Secret) {
    buffer.AppendCodePoint(static_cast<char32_t>(c));
  }
  buffer.Append(Secret);
  // Two copies of 28 bytes make 56, so this asks for 224.
  buffer.Resize(buffer.size() * 4);
  // Makes sure that several blocks were left, as the next check would also pass with no release at
  // all.
  EXPECT_GE(arena.Releases().size(), 3U);
  EXPECT_TRUE(arena.EveryReleaseWiped());
  EXPECT_EQ(buffer.View().substr(0, 2 * Secret.size()), std::string(Secret) + std::string(Secret));
}

TEST(SecureBufferStorageTest, ShrinkingWipesTheBytesItDrops) {
  WatchingArena arena;
  SecureBuffer buffer(std::string_view("secret"), &arena);
  buffer.Resize(2);
  EXPECT_EQ(buffer.View(), "se");
  // The arena shows the whole block of 6 bytes, beyond the 2 in view: the buffer stayed in place
  // and the four dropped bytes are zeros.
  EXPECT_EQ(arena.Block(buffer.data()), std::string_view("se\0\0\0\0", 6));
}

TEST(SecureBufferTest, AppendsCodePointsAsUtf8) {
  // The values lie on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFF and 0x10000.
  for (const char32_t codePoint : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, U'ç', char32_t{0x7FF}, char32_t{0x800},
                                   U'€', char32_t{0xFFFF}, char32_t{0x10000}, U'🔑', char32_t{0x10FFFF}}) {
    std::string expected = "a";
    Zentravo::Kovra::Core::Runtime::Text::AppendUtf8(expected, codePoint);
    SecureBuffer buffer(std::string_view("a"));
    buffer.AppendCodePoint(codePoint);
    EXPECT_EQ(buffer.View(), expected) << static_cast<std::uint32_t>(codePoint);
  }
}

TEST(SecureBufferTest, OctetsAreTheSameBytes) {
  const SecureBuffer buffer(std::string_view("a\xFF", 2));
  ASSERT_EQ(buffer.Octets().size(), 2U);
  EXPECT_EQ(buffer.Octets()[0], 'a');
  // Octets are unsigned, so this byte is 255 even where a plain char would give -1.
  EXPECT_EQ(buffer.Octets()[1], 0xFF);
}

}  // namespace
