#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments of browser requests. Every member is optional: a member the JSON does not
// carry, or carries as null, is absent. They are set once, by the reader (or by the
// command line's sign flow), and not changed afterwards.
namespace Zentravo::Kovra::Core::Protocol {

struct CommonArguments {
  std::optional<std::string> Origin;
  std::optional<std::string> Lang;
};

struct HashToSign {
  std::optional<std::string> Id;
  std::optional<std::string> Hash;  // base64 of a 32-byte SHA-256 hash
};

struct SignArguments {
  std::optional<std::string> Origin;
  std::optional<std::string> Lang;
  std::optional<std::string> CertificateId;
  std::optional<std::string> HashFunction;
  std::optional<std::vector<std::optional<HashToSign>>> Hashes;
  std::optional<std::vector<std::optional<std::string>>> Documents;
};

}  // namespace Zentravo::Kovra::Core::Protocol
