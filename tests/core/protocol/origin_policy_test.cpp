/*
 * Checks which browser origins a policy lets through and which strings count as an https origin.
 * The policy tests build an OriginPolicy with Create, from a development flag, an optional list of
 * extra origins and a flag that admits those extras, then probe it through Allows, which turns the
 * outcome of EnsureAllowed into a bool. The last test calls IsHttpsOrigin directly. Origins are
 * compared as exact text, so another spelling of a permitted origin is refused.
 */
#include "core/protocol/origin_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Protocol;
using Zentravo::Kovra::Core::Runtime::ArgumentException;
using Origins = std::vector<std::optional<std::string>>;

// Relies on the production list being non-empty, since front() on an empty vector is undefined,
// and on ProductionOrigins() returning a reference to a lasting list, as the result would
// otherwise dangle.
const std::string& Production() { return OriginPolicy::ProductionOrigins().front(); }

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Catches just KovraException, so an exception of another type escapes and fails the calling test.
// Each refusal is also checked for its code and its fixed text, which does not repeat the refused
// origin.
bool Allows(const OriginPolicy& policy, const std::optional<std::string>& origin) {
  try {
    policy.EnsureAllowed(origin);
    return true;
  } catch (const KovraException& e) {
    EXPECT_EQ(e.Code(), ErrorCodes::OriginRefused);
    EXPECT_EQ(e.Message(), "The requesting origin is not allowed.");
    return false;
  }
}

TEST(OriginPolicyTest, BuiltInListsAreCanonicalAndSeparate) {
  ASSERT_EQ(OriginPolicy::ProductionOrigins().size(), 1u);
  ASSERT_EQ(OriginPolicy::DevelopmentOrigins().size(), 3u);
  // Iterates over pointers so that the two vectors are not copied into the initializer list. Both
  // accessors must therefore return references.
  for (const auto* list : {&OriginPolicy::ProductionOrigins(), &OriginPolicy::DevelopmentOrigins()}) {
    for (const auto& origin : *list) {
      EXPECT_TRUE(OriginPolicy::IsHttpsOrigin(origin)) << origin;
    }
  }
  // With a production list of one entry, as asserted above, this single count proves that the two
  // lists do not overlap.
  const auto& development = OriginPolicy::DevelopmentOrigins();
  EXPECT_EQ(std::count(development.begin(), development.end(), Production()), 0);
}

TEST(OriginPolicyTest, ProductionPolicyAllowsExactlyTheProductionOrigin) {
  const auto policy = OriginPolicy::Create(false, std::nullopt, false);
  EXPECT_TRUE(Allows(policy, Production()));
  // Apart from the absent, empty and development entries, these are near misses of the permitted
  // text: a trailing slash, other letter case, an explicit default port and a leading space. None
  // of them is normalized before the comparison.
  const std::vector<std::optional<std::string>> refused = {
      std::nullopt,
      std::string(),
      Production() + "/",
      UpperCase(Production()),
      Production() + ":443",
      " " + Production(),
      OriginPolicy::DevelopmentOrigins().front(),
  };
  for (const auto& origin : refused) {
    EXPECT_FALSE(Allows(policy, origin)) << origin.value_or("(none)");
  }
}

TEST(OriginPolicyTest, DevelopmentPolicyAllowsTheDevelopmentOriginsOnly) {
  const auto policy = OriginPolicy::Create(true, std::nullopt, false);
  for (const auto& origin : OriginPolicy::DevelopmentOrigins()) {
    EXPECT_TRUE(Allows(policy, origin)) << origin;
  }
  // The development flag replaces the production list instead of adding to it.
  EXPECT_FALSE(Allows(policy, Production()));
}

TEST(OriginPolicyTest, ExtraOriginsAreIgnoredUnlessAllowed) {
  // As the browser host composes it: "--allow-origin" values, valid or not, change nothing.
  const Origins extras = {std::string("https://extra.example"), std::string("not an origin"), std::nullopt};
  // The final false means that the extras are not even validated: with true, "not an origin" would
  // make Create throw.
  const auto policy = OriginPolicy::Create(false, extras, false);
  EXPECT_TRUE(Allows(policy, Production()));
  EXPECT_FALSE(Allows(policy, "https://extra.example"));
}

TEST(OriginPolicyTest, AllowedExtraOriginsJoinTheSet) {
  // The third entry repeats the first, which shows that a duplicate is accepted without an error.
  // The same host on port 8443 needs an entry of its own.
  const Origins extras = {std::string("https://extra.example"), std::string("https://extra.example:8443"),
                          std::string("https://extra.example")};
  const auto policy = OriginPolicy::Create(false, extras, true);
  EXPECT_TRUE(Allows(policy, Production()));
  EXPECT_TRUE(Allows(policy, "https://extra.example"));
  EXPECT_TRUE(Allows(policy, "https://extra.example:8443"));
  // Port 443 is the https default, so this names the same endpoint as the first extra, yet the
  // text differs and is refused.
  EXPECT_FALSE(Allows(policy, "https://extra.example:443"));
  // Admitting extras without supplying a list is valid and leaves just the built-in origins.
  EXPECT_TRUE(Allows(OriginPolicy::Create(false, std::nullopt, true), Production()));
}

TEST(OriginPolicyTest, FirstInvalidExtraOriginStopsTheCreation) {
  const std::vector<std::optional<std::string>> invalid = {
      std::string("https://extra.example:443"),
      std::string("https://extra.example/"),
      std::string("https://user@extra.example"),
      std::string("http://extra.example"),
      std::string("https://Extra.example"),
      std::string("https://[::1]"),
      std::string("https://extra.example:08443"),
      std::string(""),
      std::nullopt,
  };
  for (const auto& origin : invalid) {
    // The tested value sits between a valid origin and another bad one. An error that names the
    // middle value proves that checking passes the first entry and stops before reporting "also
    // bad".
    const Origins extras = {std::string("https://fine.example"), origin, std::string("also bad")};
    try {
      (void)OriginPolicy::Create(false, extras, true);
      ADD_FAILURE() << "accepted " << origin.value_or("(none)");
    } catch (const ArgumentException& e) {
      EXPECT_EQ(e.ParamName(), "extraOrigins");
      // An absent origin and an empty one give the same text, with nothing between the quotes.
      EXPECT_EQ(e.Message(), "'" + origin.value_or("") +
                                 "' is not an https origin (scheme://host[:port], no trailing slash)."
                                 " (Parameter 'extraOrigins')");
    }
  }
}

TEST(OriginPolicyTest, IsHttpsOriginAcceptsOnlyTheCanonicalForm) {
  // Covers the limits of the port range, 0 and 65535, along with a trailing dot, an underscore, a
  // punycode label and a host without dots.
  const std::vector<std::string> accepted = {
      "https://example.com",   "https://a.b.example.com", "https://example.com:8443", "https://localhost:4200",
      "https://127.0.0.1",     "https://10.0.0.1:1",      "https://xn--bcher-kva.example",
      "https://example.com.",  "https://my-host_1.example", "https://example.com:65535", "https://example.com:0",
  };
  for (const auto& origin : accepted) {
    EXPECT_TRUE(OriginPolicy::IsHttpsOrigin(origin)) << origin;
  }
  const std::vector<std::optional<std::string>> refused = {
      std::nullopt,
      std::string(),
      std::string("not a uri"),
      std::string("example.com"),
      std::string("https:example.com"),
      std::string("https://"),
      std::string("https://:8443"),
      std::string("https://example.com/"),
      std::string("https://example.com/path"),
      std::string("https://example.com?q"),
      std::string("https://example.com#f"),
      std::string("https://example.com:443"),
      std::string("https://example.com:"),
      std::string("https://example.com:0443"),
      std::string("https://example.com:08443"),
      std::string("https://example.com:65536"),
      std::string("https://example.com:84a3"),
      std::string("https://user@example.com"),
      std::string("https://user:pw@example.com"),
      std::string("https://@example.com"),
      std::string("http://example.com"),
      std::string("wss://example.com"),
      std::string("HTTPS://example.com"),
      std::string("Https://example.com"),
      std::string("https://Example.com"),
      std::string("https://EXAMPLE.COM"),
      std::string("https://[::1]"),
      std::string("https://[::1]:8443"),
      std::string("https://[2001:db8::1]"),
      std::string("https://::1"),
      std::string("https://127.1"),
      std::string("https://0x7f.0.0.1"),
      std::string("https://127.000.0.1"),
      std::string("https://256.0.0.1"),
      std::string(" https://example.com"),
      std::string("https://example.com "),
      std::string("https://example.com\n"),
      std::string("https://exa mple.com"),
      std::string("https://b\xC3\xBC" "cher.example"),
      std::string("https://ex%41mple.com"),
      std::string("https://example.com\\"),
      std::string("https://exa\0mple.com", 20),
  };
  for (const auto& origin : refused) {
    // PrintToString escapes the newline, NUL and non-ASCII bytes, so a failure message stays
    // readable.
    EXPECT_FALSE(OriginPolicy::IsHttpsOrigin(origin)) << testing::PrintToString(origin.value_or("(none)"));
  }
}

}  // namespace
