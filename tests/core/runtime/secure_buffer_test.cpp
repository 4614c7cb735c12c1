/*
 * Checks a buffer for sensitive text: how it is filled, overwritten with zeros, cleared and moved.
 * Several tests compare the data pointer before and after a call, to tell work done in place from
 * work done on a new copy.
 */
#include "core/runtime/secure_buffer.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using Zentravo::Kovra::Core::Runtime::SecureBuffer;

TEST(SecureBufferTest, HoldsACopyOfTheText) {
  const SecureBuffer buffer(std::string_view("pässwörd"));
  EXPECT_EQ(buffer.View(), "pässwörd");
  // The size counts bytes, not characters: eight letters, two of which take two bytes in UTF-8.
  EXPECT_EQ(buffer.size(), 10U);
  EXPECT_FALSE(buffer.IsZeroed());
}

TEST(SecureBufferTest, ZeroFillKeepsTheArrayButOnlyZeros) {
  SecureBuffer buffer(std::string_view("secret"));
  const char* storage = buffer.data();
  buffer.ZeroFill();
  EXPECT_EQ(buffer.data(), storage);
  // The length is passed because a view made from the bare literal would end at the first zero
  // byte.
  EXPECT_EQ(buffer.View(), std::string_view("\0\0\0\0\0\0", 6));
  EXPECT_TRUE(buffer.IsZeroed());
}

TEST(SecureBufferTest, ClearLeavesItEmpty) {
  SecureBuffer buffer(std::string_view("secret"));
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.View(), "");
  // Clearing twice is allowed and leaves the buffer empty.
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
}

TEST(SecureBufferTest, MovingHandsTheStorageOverAndLeavesTheSourceEmpty) {
  SecureBuffer source(std::string_view("secret"));
  const char* storage = source.data();
  SecureBuffer target(std::move(source));
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.View(), "secret");
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point

  SecureBuffer other(std::string_view("old"));
  // Assignment replaces the old content and empties the source, just as move construction does.
  other = std::move(target);
  EXPECT_EQ(other.View(), "secret");
  EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecureBufferTest, SizedBufferStartsZeroedAndIsWritable) {
  SecureBuffer buffer(std::size_t{3});
  EXPECT_TRUE(buffer.IsZeroed());
  buffer.Bytes()[0] = 'a';
  buffer.Bytes()[2] = 'c';
  EXPECT_EQ(buffer.View(), std::string_view("a\0c", 3));

  const SecureBuffer empty(std::string_view{});
  EXPECT_TRUE(empty.empty());
  // With no bytes to hold anything but zero, an empty buffer counts as zeroed.
  EXPECT_TRUE(empty.IsZeroed());
}

}  // namespace
