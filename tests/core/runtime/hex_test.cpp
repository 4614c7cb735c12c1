#include "core/runtime/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace Zentravo::Kovra::Core::Runtime {
namespace {

TEST(HexTextTest, WritesTwoDigitsPerByteHighNibbleFirstInTheCaseAsked) {
  constexpr std::array<std::uint8_t, 9> bytes{0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(HexText(bytes, HexCase::Lower), "000123456789abcdef");
  EXPECT_EQ(HexText(bytes, HexCase::Upper), "000123456789ABCDEF");
  EXPECT_EQ(HexText({}, HexCase::Upper), "");
}

}  // namespace
}  // namespace Zentravo::Kovra::Core::Runtime
