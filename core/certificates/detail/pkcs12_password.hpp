#pragma once

#include <climits>
#include <optional>
#include <string_view>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Certificates::Pkcs12Detail {

// A PKCS#12 password as OpenSSL takes it. No password is a null pointer; the empty
// password is a pointer to an empty text. PKCS#12 turns them into different keys (no
// BMPString at all versus a lone terminating zero), so the two must never be confused.
// Only a view: the caller owns (and wipes) the characters.
class Pkcs12Password {
 public:
  explicit Pkcs12Password(const std::optional<std::string_view>& password) {
    if (!password) {
      return;
    }
    if (password->size() > static_cast<std::size_t>(INT_MAX)) {
      throw Runtime::ArgumentOutOfRangeException("The password is too long.", "password");
    }
    // A default-constructed view has no data pointer, yet it is the empty password.
    data_ = password->data() != nullptr ? password->data() : "";
    length_ = static_cast<int>(password->size());
  }

  [[nodiscard]] const char* Data() const noexcept { return data_; }
  [[nodiscard]] int Length() const noexcept { return length_; }

 private:
  const char* data_ = nullptr;
  int length_ = 0;
};

}  // namespace Zentravo::Kovra::Core::Certificates::Pkcs12Detail
