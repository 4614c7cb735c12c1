#pragma once

#include <string_view>

namespace Zentravo::Kovra::Core::Json {

// The kinds of a JSON value. Undefined is the kind of "no value at all" (an element that
// was never read, such as a member the input does not carry).
enum class JsonKind { Undefined, Null, True, False, Number, String, Object, Array };

[[nodiscard]] constexpr std::string_view JsonKindName(JsonKind kind) noexcept {
  switch (kind) {
    case JsonKind::Undefined: return "Undefined";
    case JsonKind::Null: return "Null";
    case JsonKind::True: return "True";
    case JsonKind::False: return "False";
    case JsonKind::Number: return "Number";
    case JsonKind::String: return "String";
    case JsonKind::Object: return "Object";
    case JsonKind::Array: return "Array";
  }
  return "Undefined";
}

}  // namespace Zentravo::Kovra::Core::Json
