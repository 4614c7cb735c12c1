#include "core/json/json_number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace Zentravo::Kovra::Core::Json::JsonNumber {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Advances past one or more digits; false when there is none.
bool SkipDigits(std::string_view text, std::size_t& position) noexcept {
  const std::size_t start = position;
  while (position < text.size() && IsDigit(text[position])) {
    ++position;
  }
  return position > start;
}

// Roughly the power of ten of the number's leading significant digit, saturated; only its
// sign matters, for numbers that are far out of the double range.
std::int64_t DecimalScale(std::string_view text) noexcept {
  std::size_t position = text.starts_with('-') ? 1 : 0;
  std::int64_t integerDigits = 0;
  if (position < text.size() && text[position] == '0') {
    ++position;
  } else {
    while (position < text.size() && IsDigit(text[position])) {
      ++integerDigits;
      ++position;
    }
  }
  // Zeros straight after the point lower the leading digit: 0.001 counts 2. The count is used only
  // when the integer part is 0.
  std::int64_t fractionZeros = 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    while (position < text.size() && text[position] == '0') {
      ++fractionZeros;
      ++position;
    }
    while (position < text.size() && IsDigit(text[position])) {
      ++position;
    }
  }
  std::int64_t exponent = 0;
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    const bool negativeExponent = position < text.size() && text[position] == '-';
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      ++position;
    }
    // With the exponent capped here, exponent * 10 + 9 stays near ten billion, so an exponent of
    // any length cannot overflow the 64-bit arithmetic.
    constexpr std::int64_t saturation = 1'000'000'000;
    while (position < text.size() && IsDigit(text[position])) {
      exponent = std::min(saturation, exponent * 10 + (text[position] - '0'));
      ++position;
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  // 1e400 gives 1 + 400 = 401, an overflow; 0.001e-400 gives -400 - 2 = -402, an underflow.
  return integerDigits > 0 ? integerDigits + exponent : exponent - fractionZeros;
}

}  // namespace

bool IsValid(std::string_view text) noexcept {
  std::size_t position = 0;
  if (position < text.size() && text[position] == '-') {
    ++position;
  }
  // A leading zero must stand alone: in 01 only the 0 is taken, and the final position check
  // rejects the leftover 1.
  if (position < text.size() && text[position] == '0') {
    ++position;
  } else if (!SkipDigits(text, position)) {
    return false;
  }
  if (position < text.size() && text[position] == '.') {
    ++position;
    if (!SkipDigits(text, position)) {
      return false;
    }
  }
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      ++position;
    }
    if (!SkipDigits(text, position)) {
      return false;
    }
  }
  return position == text.size();
}

std::optional<std::int64_t> TryToInt64(std::string_view text) noexcept {
  // The shape is settled first because from_chars by itself would accept 007 and would stop at the
  // point in 1.5.
  if (!IsValid(text) || text.find_first_of(".eE") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 9223372036854775808, one above the largest value, is reported as out of range and yields
  // nothing.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

double ToDouble(std::string_view text) noexcept {
  double value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc::result_out_of_range) {
    return value;
  }
  // from_chars reports overflow and underflow alike: the decimal exponent of the leading
  // significant digit tells them apart.
  const bool negative = !text.empty() && text.front() == '-';
  if (DecimalScale(text) > 0) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // An underflow keeps its sign: -1e-400 becomes -0.0.
  return negative ? -0.0 : 0.0;
}

}  // namespace Zentravo::Kovra::Core::Json::JsonNumber
