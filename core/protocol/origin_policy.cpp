/*
 * Decides whether a requesting origin may go on, by exact text comparison against a set fixed when
 * the policy is made. Create fills the set from one of two build lists and, if permitted, from
 * extra origins that pass IsHttpsOrigin; EnsureAllowed then looks texts up without normalising
 * them. That is why an extra origin must already be in canonical form: any other spelling would be
 * stored but never match.
 */
#include "core/protocol/origin_policy.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/protocol/absolute_uri.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/ascii_case.hpp"
#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Core::Protocol {

namespace {

using Runtime::LowerAscii;

constexpr std::uint16_t HttpsDefaultPort = 443;

// Walks a text along the pieces of the text it is expected to equal, so that the
// canonical form never has to be built.
class CanonicalTextMatcher {
 public:
  // Keeps a view, so the text must outlive the matcher.
  explicit CanonicalTextMatcher(std::string_view text) noexcept : rest_(text) {}

  void Expect(std::string_view piece) noexcept {
    matches_ = matches_ && rest_.starts_with(piece);
    if (matches_) {
      rest_.remove_prefix(piece.size());
    }
  }

  void ExpectLowerCaseOf(std::string_view piece) noexcept {
    matches_ = matches_ && rest_.size() >= piece.size();
    for (std::size_t i = 0; matches_ && i < piece.size(); ++i) {
      matches_ = rest_[i] == LowerAscii(piece[i]);
    }
    if (matches_) {
      rest_.remove_prefix(piece.size());
    }
  }

  // Leftover text counts as a mismatch, which is how a trailing slash, path or query is refused.
  [[nodiscard]] bool MatchedWhole() const noexcept { return matches_ && rest_.empty(); }

 private:
  std::string_view rest_;
  // Once false it stays false, so callers can chain steps and ask once at the end.
  bool matches_ = true;
};

bool IsHttpsScheme(std::string_view scheme) noexcept {
  constexpr std::string_view https = "https";
  if (scheme.size() != https.size()) {
    return false;
  }
  for (std::size_t i = 0; i < https.size(); ++i) {
    if (LowerAscii(scheme[i]) != https[i]) {
      return false;
    }
  }
  return true;
}

template <std::size_t N>
std::vector<std::string> ListOf(const std::array<const char*, N>& origins) {
  return std::vector<std::string>(origins.begin(), origins.end());
}

}  // namespace

OriginPolicy OriginPolicy::Create(bool development,
                                  const std::optional<std::vector<std::optional<std::string>>>& extraOrigins,
                                  bool allowExtraOrigins) {
  const auto& builtIn = development ? DevelopmentOrigins() : ProductionOrigins();
  std::set<std::string, std::less<>> allowed(builtIn.begin(), builtIn.end());
  // When extra origins are not permitted they are ignored unchecked, so even a malformed one
  // raises nothing.
  if (allowExtraOrigins && extraOrigins) {
    for (const auto& origin : *extraOrigins) {
      // A null entry fails this test too, so the dereference below has a value.
      if (!IsHttpsOrigin(origin)) {
        throw Runtime::ArgumentException(
            "'" + origin.value_or(std::string()) + "' is not an https origin (scheme://host[:port], no trailing slash).",
            "extraOrigins");
      }
      allowed.insert(*origin);
    }
  }
  return OriginPolicy(std::move(allowed));
}

void OriginPolicy::EnsureAllowed(const std::optional<std::string>& origin) const {
  if (!origin || !allowed_.contains(*origin)) {
    throw KovraException(ErrorCodes::OriginRefused, "The requesting origin is not allowed.");
  }
}

bool OriginPolicy::IsHttpsOrigin(const std::optional<std::string>& value) noexcept {
  if (!value || value->empty()) {
    return false;
  }
  const auto uri = ParseAbsoluteUri(*value);
  if (!uri || !IsHttpsScheme(uri->Scheme) || uri->UserInfo) {
    return false;
  }
  // The canonical text: "https://", the host in its ASCII form (an IPv6 literal without
  // brackets, so such an origin never matches) and a port only when it is not the default.
  CanonicalTextMatcher matcher(*value);
  matcher.Expect("https://");
  matcher.ExpectLowerCaseOf(uri->Host);
  const std::uint16_t port = uri->Port.value_or(HttpsDefaultPort);
  // With an explicit ":443" no port is expected, so those characters stay unmatched and the text
  // is refused; ":8443" is matched digit by digit.
  if (port != HttpsDefaultPort) {
    // A 16-bit port has at most five digits, so the conversion cannot run out of room.
    std::array<char, 8> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), port);
    matcher.Expect(":");
    matcher.Expect(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
  }
  return matcher.MatchedWhole();
}

const std::vector<std::string>& OriginPolicy::ProductionOrigins() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> origins = ListOf(BuildSettings::ProductionOrigins);
  return origins;
}

const std::vector<std::string>& OriginPolicy::DevelopmentOrigins() {
  static const std::vector<std::string> origins = ListOf(BuildSettings::DevelopmentOrigins);
  return origins;
}

}  // namespace Zentravo::Kovra::Core::Protocol
