/*
 * Pins what ParseAbsoluteUri accepts, how it splits the accepted text, and what it refuses by
 * returning an empty optional. Accepted inputs are checked part by part, while refused ones are
 * only checked for the missing result, since no reason is reported.
 */
#include "core/protocol/absolute_uri.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Zentravo::Kovra::Core::Protocol;

TEST(AbsoluteUriTest, ReportsTheParts) {
  const auto uri = ParseAbsoluteUri("HTTPS://user:pw@Example.COM:0443/a/b?q=1#frag");
  ASSERT_TRUE(uri.has_value());
  // Scheme and host keep the letter case of the input, so a caller that compares them must handle
  // case itself. The port is converted to a number: 0443 becomes 443.
  EXPECT_EQ(uri->Scheme, "HTTPS");
  EXPECT_EQ(uri->UserInfo, "user:pw");
  EXPECT_EQ(uri->HostKind, UriHostKind::RegName);
  EXPECT_EQ(uri->Host, "Example.COM");
  EXPECT_EQ(uri->Port, 443);
  EXPECT_EQ(uri->PathQueryFragment, "/a/b?q=1#frag");
}

TEST(AbsoluteUriTest, RecognisesHostKindsAndPorts) {
  struct Case {
    std::string_view Text;
    UriHostKind Kind;
    std::string_view Host;
    std::optional<std::uint16_t> Port;
  };
  // A colon with no digits after it counts as no port. IPv6 hosts are reported without their
  // brackets and are not rewritten into a shorter form. In 1:2:3:4:5:6:7:: the double colon stands
  // for a single zero group, which makes eight.
  const std::vector<Case> cases = {
      {"https://example.com", UriHostKind::RegName, "example.com", std::nullopt},
      {"https://example.com:", UriHostKind::RegName, "example.com", std::nullopt},
      {"https://1.2.3.4:80", UriHostKind::IPv4, "1.2.3.4", 80},
      {"https://a1.example", UriHostKind::RegName, "a1.example", std::nullopt},
      {"https://[::1]:8443", UriHostKind::IPv6, "::1", 8443},
      {"https://[::]", UriHostKind::IPv6, "::", std::nullopt},
      {"https://[2001:db8:0:0:0:0:0:1]", UriHostKind::IPv6, "2001:db8:0:0:0:0:0:1", std::nullopt},
      {"https://[::ffff:192.0.2.1]", UriHostKind::IPv6, "::ffff:192.0.2.1", std::nullopt},
      {"https://[1:2:3:4:5:6:7::]", UriHostKind::IPv6, "1:2:3:4:5:6:7::", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto uri = ParseAbsoluteUri(c.Text);
    ASSERT_TRUE(uri.has_value()) << c.Text;
    EXPECT_EQ(uri->HostKind, c.Kind) << c.Text;
    EXPECT_EQ(uri->Host, c.Host) << c.Text;
    EXPECT_EQ(uri->Port, c.Port) << c.Text;
  }
}

TEST(AbsoluteUriTest, RefusesWhatIsNotAnAbsoluteUriWithAHost) {
  const std::vector<std::string_view> refused = {
      "",
      "example.com",
      "://example.com",
      "1https://example.com",
      "ht tps://example.com",
      "mailto:someone@example.com",
      "https://",
      "https://user@",
      "https://:80",
      "https://example.com:99999",
      "https://example.com:-1",
      "https://exa mple.com",
      "https://ex%41mple.com",
      "https://b\xC3\xBC" "cher.example",
      "https://example.com/a b",
      "https://example.com/%zz",
      "https://us er@example.com",
      "https://[::1",
      "https://[::1]x",
      "https://[1::2::3]",
      "https://[1:2:3:4:5:6:7:8:9]",
      "https://[1:2:3:4:5:6:7]",
      "https://[12345::1]",
      "https://[::1.2.3]",
      "https://[g::1]",
      "https://127.1",
      "https://0x7f.0.0.1",
      "https://1.2.3.4.",
      "https://1.2.3.256",
      "https://01.2.3.4",
      "https://example.0x",
  };
  for (const auto text : refused) {
    // PrintToString escapes control and non-ASCII bytes, so the failing input stays readable in
    // the log.
    EXPECT_FALSE(ParseAbsoluteUri(text).has_value()) << testing::PrintToString(std::string(text));
  }
}

}  // namespace
