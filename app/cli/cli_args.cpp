/*
 * Turns a command's raw arguments into flags and named values, checking each name against the two
 * sets the command supplies. Parse makes a single pass from left to right and stops with a
 * CliUsageException at the first argument it cannot place. Flags are kept as a set, so repeating
 * one changes nothing, while values pile up per name, which lets Get return the last and GetAll
 * return them all.
 */
#include "app/cli/cli_args.hpp"

#include <cstddef>
#include <utility>

#include "app/cli/cli_usage_exception.hpp"

namespace Zentravo::Kovra::Cli {

namespace {
constexpr std::string_view OptionPrefix = "--";
}  // namespace

CliArgs CliArgs::Parse(const std::vector<std::string>& args, const Names& flags, const Names& values) {
  CliArgs parsed;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string_view argument = args[index];
    // Anything that starts with "--" is at least two characters long however it is counted,
    // so the prefix test alone also refuses the one-character arguments.
    if (!argument.starts_with(OptionPrefix)) {
      throw CliUsageException("argumento inesperado: " + std::string(argument));
    }
    // Only the first equals sign separates name from value: "--out=a=b" gives the name "out" and
    // the value "a=b".
    const std::size_t equals = argument.find('=');
    const bool hasInlineValue = equals != std::string_view::npos;
    // The argument starts with two dashes, so an equals sign is at index 2 or later and the
    // subtraction cannot wrap around. For "--out=x" it is at 5, and the name takes 5 - 2 = 3
    // characters.
    const std::string name(hasInlineValue ? argument.substr(OptionPrefix.size(), equals - OptionPrefix.size())
                                          : argument.substr(OptionPrefix.size()));

    if (flags.contains(name)) {
      if (hasInlineValue) {
        throw CliUsageException("--" + name + " não leva valor");
      }
      parsed.flags_.insert(name);
      continue;
    }
    if (!values.contains(name)) {
      throw CliUsageException("opção desconhecida: --" + name);
    }

    std::string value;
    if (hasInlineValue) {
      // "--name=" is accepted and gives an empty value, which differs from the option being
      // absent.
      value = argument.substr(equals + 1);
    } else if (index + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even another "--option".
      value = args[++index];
    } else {
      throw CliUsageException("--" + name + " precisa de um valor");
    }
    parsed.values_[name].push_back(std::move(value));
  }
  return parsed;
}

bool CliArgs::Has(std::string_view name) const { return flags_.contains(name); }

std::optional<std::string> CliArgs::Get(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    return std::nullopt;
  }
  // Parse creates a map entry only when it appends a value, so the list found here has at least
  // one element and back() is valid.
  return found->second.back();
}

const std::vector<std::string>& CliArgs::GetAll(std::string_view name) const {
  // A shared empty list lets the method return a reference even when nothing was given. In the
  // other case the reference points into this object and must not outlive it.
  static const std::vector<std::string> none;
  const auto found = values_.find(name);
  return found == values_.end() ? none : found->second;
}

}  // namespace Zentravo::Kovra::Cli
