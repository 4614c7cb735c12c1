#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Zentravo::Kovra::Core::Signing {

// One hash of a validated sign request: the caller's identifier and the decoded SHA-256 hash.
class ValidatedHash {
 public:
  static constexpr std::size_t HashSize = 32;
  using HashBytes = std::array<std::uint8_t, HashSize>;

  ValidatedHash(std::string id, const HashBytes& hash) : id_(std::move(id)), hash_(hash) {}

  [[nodiscard]] const std::string& Id() const noexcept { return id_; }
  [[nodiscard]] const HashBytes& Hash() const noexcept { return hash_; }

  bool operator==(const ValidatedHash&) const = default;

  [[nodiscard]] std::string ToString() const;

 private:
  std::string id_;
  HashBytes hash_;
};

}  // namespace Zentravo::Kovra::Core::Signing
