#include "core/runtime/base64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Zentravo::Kovra::Core::Runtime;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Vector {
  std::string_view Plain;
  std::string_view Standard;
  std::string_view UrlUnpadded;
};

// RFC 4648's test vectors, plus bytes that exercise "+", "/", "-" and "_".
constexpr std::array Vectors = {
    Vector{"", "", ""},
    Vector{"f", "Zg==", "Zg"},
    Vector{"fo", "Zm8=", "Zm8"},
    Vector{"foo", "Zm9v", "Zm9v"},
    Vector{"foob", "Zm9vYg==", "Zm9vYg"},
    Vector{"fooba", "Zm9vYmE=", "Zm9vYmE"},
    Vector{"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    Vector{"\xFB\xEF\xFF", "++//", "--__"},
    Vector{"\xFF\xFF\xFE", "///+", "___-"},
};

TEST(Base64Test, EncodesAndDecodesTheReferenceVectors) {
  for (const auto& v : Vectors) {
    const auto bytes = Bytes(v.Plain);
    EXPECT_EQ(Base64::Encode(bytes), v.Standard);
    EXPECT_EQ(Base64::EncodeUrlUnpadded(bytes), v.UrlUnpadded);
    EXPECT_EQ(Base64::Decode(v.Standard), bytes) << v.Standard;
  }
}

TEST(Base64Test, RoundTripsEveryLengthAndByteValue) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    ASSERT_EQ(Base64::Decode(Base64::Encode(bytes)), bytes) << i;
  }
}

TEST(Base64Test, RefusesEverythingButCanonicalStandardBase64) {
  const std::vector<std::string_view> refused = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zg===",       // padding too long
      "Zm9v=",       // padding after a full group
      "=Zm9",        // padding at the start
      "Zm=v",        // padding in the middle
      "Zm8=Zm8=",    // padding before the end
      "====",        // padding only
      "Zh==",        // non-zero bits after the last byte
      "Zm9=",        // non-zero bits after the last two bytes
      "--__",        // URL-safe alphabet
      "Zm9v\n",      // white space after
      " Zm9v",       // white space before
      "Zm 9v",       // white space inside
      "Zm9v\r\nYmFy",
      std::string_view("Zm\0v", 4),
      "Zm9\xC3\xA9",  // non-ASCII
      "Zm9*",
  };
  for (const auto text : refused) {
    EXPECT_FALSE(Base64::Decode(text).has_value()) << testing::PrintToString(std::string(text));
  }
}

TEST(Base64Test, DecodeIntoFillsTheBufferAndReportsTheLength) {
  std::array<std::uint8_t, 6> out{};
  EXPECT_EQ(Base64::DecodeInto("Zm9vYmE=", out), 5u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "fooba");
  EXPECT_EQ(Base64::DecodeInto("Zm9vYmFy", out), 6u);
  EXPECT_EQ(Base64::DecodeInto("", out), 0u);
}

TEST(Base64Test, DecodeIntoNeverWritesPastTheBuffer) {
  // The span is a prefix of a larger array, so an overrun lands on the guard bytes after it
  // instead of going unnoticed.
  std::array<std::uint8_t, 8> storage{};
  storage.fill(0xAA);
  const std::span<std::uint8_t> out(storage.data(), 5);
  EXPECT_FALSE(Base64::DecodeInto("Zm9vYmFy", out).has_value());      // 6 bytes
  EXPECT_FALSE(Base64::DecodeInto("Zm9vYmFyYmF6", out).has_value());  // 9 bytes
  EXPECT_EQ(storage[5], 0xAA);
  EXPECT_EQ(storage[6], 0xAA);
  EXPECT_EQ(storage[7], 0xAA);
  // Too long a text is refused before decoding: the span itself is not touched either.
  EXPECT_EQ(storage[0], 0xAA);
  EXPECT_EQ(Base64::DecodeInto("Zm9vYmE=", out), 5u);
  EXPECT_EQ(storage[5], 0xAA);
}

}  // namespace
