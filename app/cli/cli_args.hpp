#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Zentravo::Kovra::Cli {

// The options of one command: "--name" flags and "--name=value" or "--name value" value
// options. There are no positional arguments and no short options; names are case-sensitive.
class CliArgs {
 public:
  // Option names without the leading "--".
  using Names = std::set<std::string, std::less<>>;

  // Reads every argument as an option of `flags` or `values` (a name in both is a flag).
  // Throws CliUsageException for anything else.
  [[nodiscard]] static CliArgs Parse(const std::vector<std::string>& args, const Names& flags, const Names& values);

  // Whether the flag appeared.
  [[nodiscard]] bool Has(std::string_view name) const;

  // The last value given for the option, or nothing when it did not appear.
  [[nodiscard]] std::optional<std::string> Get(std::string_view name) const;

  // Every value given for the option, in command-line order; empty when it did not appear.
  [[nodiscard]] const std::vector<std::string>& GetAll(std::string_view name) const;

 private:
  CliArgs() = default;

  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  Names flags_;
};

}  // namespace Zentravo::Kovra::Cli
