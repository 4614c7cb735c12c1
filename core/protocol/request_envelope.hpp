#pragma once

#include <optional>
#include <string>

#include "core/json/json_element.hpp"

namespace Zentravo::Kovra::Core::Protocol {

// The outer object of every browser request. Set once, by KovraJsonContext::ReadEnvelope.
struct RequestEnvelope {
  std::optional<std::string> Command;
  // The "arguments" value as read, of any kind; Undefined when the request has none.
  Json::JsonElement Arguments;
};

}  // namespace Zentravo::Kovra::Core::Protocol
