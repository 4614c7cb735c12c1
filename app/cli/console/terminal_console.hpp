#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/cli/console/console.hpp"
#include "app/cli/console/text_writer.hpp"

namespace Zentravo::Kovra::Cli {

// The real console: an input descriptor that may be a terminal, and an error writer.
// Nothing is buffered: a line read takes exactly the bytes of that line from the descriptor.
class TerminalConsole final : public IConsole {
 public:
  // The process's console: standard input and standard error.
  TerminalConsole();
  // Borrows both; the caller keeps them alive and open.
  TerminalConsole(int inputFd, TextWriter& error) noexcept;

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
  ~TerminalConsole() override = default;

  [[nodiscard]] bool IsInputRedirected() const override;
  [[nodiscard]] std::optional<std::string> ReadLine() override;
  // Raises IOException when the terminal's mode cannot be read or changed.
  [[nodiscard]] std::unique_ptr<IHiddenKeyInput> BeginHiddenInput() override;
  [[nodiscard]] TextWriter& Error() override { return *error_; }

 private:
  int inputFd_;
  std::optional<FdTextWriter> standardError_;
  TextWriter* error_;
};

}  // namespace Zentravo::Kovra::Cli
