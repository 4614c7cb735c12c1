#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Which web pages may use the browser host.
namespace Zentravo::Kovra::Core::Protocol {

class OriginPolicy {
 public:
  // The build's production origins, or its development ones, plus every extra origin when
  // extra origins are allowed; an extra origin that is not a canonical https origin raises
  // an ArgumentException naming "extraOrigins" and no policy is made.
  [[nodiscard]] static OriginPolicy Create(bool development,
                                           const std::optional<std::vector<std::optional<std::string>>>& extraOrigins,
                                           bool allowExtraOrigins);

  // Raises ERR_ORIGIN_REFUSED unless the origin is exactly one of the allowed texts.
  void EnsureAllowed(const std::optional<std::string>& origin) const;

  // Whether the text is an https origin written exactly as a browser serialises it:
  // lower case, no path, no user information, no default port. Never raises.
  [[nodiscard]] static bool IsHttpsOrigin(const std::optional<std::string>& value) noexcept;

  [[nodiscard]] static const std::vector<std::string>& ProductionOrigins();
  [[nodiscard]] static const std::vector<std::string>& DevelopmentOrigins();

 private:
  explicit OriginPolicy(std::set<std::string, std::less<>> allowed) : allowed_(std::move(allowed)) {}

  std::set<std::string, std::less<>> allowed_;
};

}  // namespace Zentravo::Kovra::Core::Protocol
