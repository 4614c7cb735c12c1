/*
 * Runs the host as a child process and exchanges length-prefixed messages with it over two pipes.
 * Send writes a four-byte length and then the JSON to the child's input; Receive reads the same
 * layout back from its output. One DesktopProcess member owns both pipes, and OutputEnds reads
 * from the same output as Receive.
 */
#include "tests/e2e/desktop/host_connection.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

ProcessOptions HostOptions(const std::string& binary, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, const std::filesystem::path& errorFile) {
  ProcessOptions options;
  options.Argv = {binary};
  options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
  options.Environment = std::move(environment);
  options.PipeInput = true;
  options.PipeOutput = true;
  options.ErrorFile = errorFile;
  return options;
}

}  // namespace

HostConnection::HostConnection(const std::string& binary, const std::vector<std::string>& arguments,
                               std::vector<std::string> environment, const std::filesystem::path& errorFile)
    : process_(HostOptions(binary, arguments, std::move(environment), errorFile)) {}

void HostConnection::Send(std::string_view json) {
  // The length goes out lowest byte first: 300 bytes (0x012C) give the header 2C 01 00 00.
  const auto length = static_cast<std::uint32_t>(json.size());
  const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8U),
                                           static_cast<std::uint8_t>(length >> 16U),
                                           static_cast<std::uint8_t>(length >> 24U)};
  WriteAll(process_.InputFd(), header.data(), header.size());
  WriteAll(process_.InputFd(), json.data(), json.size());
}

std::string HostConnection::Receive() {
  // One deadline covers header and payload, so a frame that trickles in cannot stretch the wait.
  const Clock::time_point deadline = Clock::now() + Guard;
  std::array<std::uint8_t, 4> header{};
  if (!ReadExactly(process_.OutputFd(), header.data(), header.size(), deadline)) {
    throw std::runtime_error("the host closed its output instead of answering");
  }
  // The shifted bytes are widened first, so a large fourth byte cannot reach the sign bit of an
  // int.
  const std::uint32_t length = header[0] | (std::uint32_t{header[1]} << 8U) | (std::uint32_t{header[2]} << 16U) |
                               (std::uint32_t{header[3]} << 24U);
  std::string payload(length, '\0');
  if (!ReadExactly(process_.OutputFd(), payload.data(), payload.size(), deadline)) {
    throw std::runtime_error("the host's output ended inside a frame");
  }
  return payload;
}

bool HostConnection::OutputEnds() {
  char next = 0;
  // A byte that comes instead of the end is consumed, so a later Receive would start inside a
  // frame; silence until the deadline throws rather than yielding false.
  return !ReadExactly(process_.OutputFd(), &next, 1, Clock::now() + Guard);
}

}  // namespace Zentravo::Kovra::Tests::Desktop
