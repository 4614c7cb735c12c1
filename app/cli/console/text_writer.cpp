#include "app/cli/console/text_writer.hpp"

#include <cstdint>
#include <span>
#include <stop_token>

namespace Zentravo::Kovra::Cli {

void TextWriter::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  Write(line);
}

FdTextWriter::FdTextWriter(int fd) : writer_(fd) {}

void FdTextWriter::Write(std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  writer_.Write(bytes, std::stop_token());
}

}  // namespace Zentravo::Kovra::Cli
