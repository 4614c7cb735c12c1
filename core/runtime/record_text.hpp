#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <concepts>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

// The text form every record gives from ToString(): "TypeName { A = x, B = y }", members
// in declaration order, and "TypeName { }" for a record without members.
//
// Values are written as follows:
// - text as it stands, without quotes or escaping;
// - integers as plain decimal digits, never locale-formatted; booleans as "true"/"false";
// - an absent optional as "null" (so an absent text and an empty one read differently);
// - a list as "[a, b]" with each element written by these same rules, "[]" when empty;
// - anything with its own ToString() (a nested record) by that text.
namespace Zentravo::Kovra::Core::Runtime {

namespace RecordTextDetail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
void AppendValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(value);
  } else if constexpr (std::is_integral_v<T>) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out += std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
  } else if constexpr (IsOptional<T>::value) {
    if (value.has_value()) {
      AppendValue(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (requires { { value.ToString() } -> std::convertible_to<std::string_view>; }) {
    out += value.ToString();
  } else if constexpr (std::ranges::input_range<const T>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) {
        out += ", ";
      }
      first = false;
      AppendValue(out, element);
    }
    out += ']';
  } else {
    static_assert(!sizeof(T), "no record text form for this member type");
  }
}

}  // namespace RecordTextDetail

// Builds a record's text member by member:
//   return RecordText("PasswordRequest").Add("FileName", fileName_).Add("Attempt", attempt_).Text();
class RecordText {
 public:
  explicit RecordText(std::string_view typeName) : text_(typeName) { text_ += " {"; }

  template <typename T>
  RecordText& Add(std::string_view name, const T& value) {
    text_ += hasMembers_ ? ", " : " ";
    hasMembers_ = true;
    text_ += name;
    text_ += " = ";
    RecordTextDetail::AppendValue(text_, value);
    return *this;
  }

  [[nodiscard]] std::string Text() const { return text_ + " }"; }

 private:
  std::string text_;
  bool hasMembers_ = false;
};

}  // namespace Zentravo::Kovra::Core::Runtime
