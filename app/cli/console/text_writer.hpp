#pragma once

#include <string>
#include <string_view>

#include "core/runtime/fd_stream.hpp"

namespace Zentravo::Kovra::Cli {

// Where a command writes its text: UTF-8 bytes exactly as given, lines ended by "\n".
class TextWriter {
 public:
  virtual ~TextWriter() = default;

  // Writes the text or throws IOException.
  virtual void Write(std::string_view text) = 0;

  // Writes the text and a line feed in a single Write, so that a line is never split
  // between two writers sharing a terminal.
  void WriteLine(std::string_view text);

 protected:
  TextWriter() = default;
  TextWriter(const TextWriter&) = default;
  TextWriter(TextWriter&&) = default;
  TextWriter& operator=(const TextWriter&) = default;
  TextWriter& operator=(TextWriter&&) = default;
};

// Writes straight to a file descriptor, nothing buffered: a question is on the terminal
// before the program waits for its answer, and nothing is lost when the process ends at once.
class FdTextWriter final : public TextWriter {
 public:
  // Borrows `fd` (standard output or standard error); the caller keeps it open.
  explicit FdTextWriter(int fd);

  void Write(std::string_view text) override;

 private:
  Core::Runtime::FdWriter writer_;
};

// Collects everything written, for tests.
class StringTextWriter final : public TextWriter {
 public:
  void Write(std::string_view text) override { text_.append(text); }

  [[nodiscard]] const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace Zentravo::Kovra::Cli
