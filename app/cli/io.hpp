#pragma once

#include "app/cli/console/text_writer.hpp"

namespace Zentravo::Kovra::Cli {

// The two writers a command-line run talks through: standard output for what a command
// produces, standard error for the dispatcher's error lines. Borrowed, never owned.
class Io {
 public:
  Io(TextWriter& out, TextWriter& error) noexcept : out_(&out), error_(&error) {}

  [[nodiscard]] TextWriter& Out() const noexcept { return *out_; }
  [[nodiscard]] TextWriter& Error() const noexcept { return *error_; }

 private:
  TextWriter* out_;
  TextWriter* error_;
};

}  // namespace Zentravo::Kovra::Cli
