#include "core/protocol/native_message_framing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>

#include "core/protocol/kovra_exception.hpp"

namespace Zentravo::Kovra::Core::Protocol {

std::string ToString(FrameKind kind) {
  switch (kind) {
    case FrameKind::EndOfStream:
      return "EndOfStream";
    case FrameKind::Message:
      return "Message";
    case FrameKind::Oversized:
      return "Oversized";
  }
  return std::to_string(static_cast<std::int32_t>(kind));
}

// Hashes the buffer's address, not its bytes, to agree with operator==: two frames with equal
// content in separate buffers are unequal.
std::size_t Frame::Hash() const noexcept {
  std::size_t hash = std::hash<std::int32_t>{}(static_cast<std::int32_t>(kind_));
  const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15U + (hash << 6U) + (hash >> 2U); };
  mix(std::hash<const Buffer*>{}(payload_.get()));
  mix(std::hash<std::int64_t>{}(declaredLength_));
  return hash;
}

std::string Frame::ToString() const {
  return fmt::format("Frame {{ Kind = {}, Payload = byte[{}], DeclaredLength = {} }}", Protocol::ToString(kind_),
                     Payload().size(), declaredLength_);
}

namespace NativeMessageFraming {

namespace {

constexpr std::size_t HeaderBytes = 4;
using Header = std::array<std::uint8_t, HeaderBytes>;

// The length field is little-endian whatever the machine's byte order.
constexpr std::uint32_t DecodeLength(const Header& header) noexcept {
  // The bytes 05 01 00 00 give 5 + 1 * 256 = 261. Each byte is widened before its shift so that
  // the top one lands in unsigned bits.
  return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8U |
         static_cast<std::uint32_t>(header[2]) << 16U | static_cast<std::uint32_t>(header[3]) << 24U;
}

constexpr Header EncodeLength(std::uint32_t length) noexcept {
  // Each cast keeps the low eight bits, so 261 becomes 05 01 00 00, the inverse of DecodeLength.
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8U),
          static_cast<std::uint8_t>(length >> 16U), static_cast<std::uint8_t>(length >> 24U)};
}

// Reads until `buffer` is full or the input ends; returns how many bytes arrived.
std::size_t ReadFully(Runtime::IByteReader& input, std::span<std::uint8_t> buffer, const std::stop_token& stopToken) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One read may deliver fewer bytes than asked for, so the rest is requested again; a count of
    // zero means the end of input.
    const std::size_t count = input.Read(buffer.subspan(filled), stopToken);
    if (count == 0) {
      break;
    }
    filled += count;
  }
  return filled;
}

// Consumes and discards `count` bytes; false when the input ends first. The scratch buffer
// is the reader's own, on its stack: skipping allocates nothing, whatever the announced
// length. It is not cleared, since only the input writes to it and nothing reads it.
bool DrainAsync(Runtime::IByteReader& input, std::int64_t count, const std::stop_token& stopToken) {
  std::array<std::uint8_t, DrainChunkBytes> chunk;
  std::int64_t remaining = count;
  while (remaining > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, std::ssize(chunk)));
    const std::size_t received = input.Read(std::span(chunk).first(wanted), stopToken);
    if (received == 0) {
      return false;
    }
    remaining -= static_cast<std::int64_t>(received);
  }
  return true;
}

}  // namespace

Frame ReadAsync(Runtime::IByteReader& input, std::stop_token stopToken, std::int32_t maximum) {
  Header header{};
  if (ReadFully(input, header, stopToken) < header.size()) {
    return Frame(FrameKind::EndOfStream, nullptr, 0);
  }
  // Widened from unsigned: FF FF FF FF is 4,294,967,295, never -1.
  const auto length = static_cast<std::int64_t>(DecodeLength(header));

  if (length > maximum) {
    const bool skipped = DrainAsync(input, length, stopToken);
    return Frame(skipped ? FrameKind::Oversized : FrameKind::EndOfStream, nullptr, length);
  }
  if (length == 0) {
    return Frame(FrameKind::Message, nullptr, 0);
  }
  // Allocated only now that the length is known to be within the maximum.
  auto payload = std::make_shared<Frame::Buffer>(static_cast<std::size_t>(length));
  if (ReadFully(input, *payload, stopToken) < payload->size()) {
    return Frame(FrameKind::EndOfStream, nullptr, length);
  }
  return Frame(FrameKind::Message, std::move(payload), length);
}

void WriteAsync(Runtime::IByteWriter& output, std::span<const std::uint8_t> payload, std::stop_token stopToken) {
  if (payload.size() > static_cast<std::size_t>(MaxOutgoingMessageBytes)) {
    throw KovraException::InvalidArgument(
        fmt::format("Message of {} bytes exceeds the {}-byte limit.", payload.size(), MaxOutgoingMessageBytes));
  }
  output.Write(EncodeLength(static_cast<std::uint32_t>(payload.size())), stopToken);
  output.Write(payload, stopToken);
  output.Flush(stopToken);
}

}  // namespace NativeMessageFraming

}  // namespace Zentravo::Kovra::Core::Protocol
