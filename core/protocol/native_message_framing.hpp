#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/byte_stream.hpp"

// Frames of the browser's native-messaging channel: a 32-bit little-endian payload length,
// then the payload, in both directions.
namespace Zentravo::Kovra::Core::Protocol {

enum class FrameKind : std::int32_t {
  // The input ended: before a complete header, inside a payload or while an oversized
  // payload was skipped. Nothing follows.
  EndOfStream = 0,
  // A complete payload within the maximum.
  Message = 1,
  // A payload above the maximum was announced and has been skipped; the input is at the
  // next header.
  Oversized = 2,
};

// The member name; the number for a value outside the enumeration.
[[nodiscard]] std::string ToString(FrameKind kind);

// One unit read from the input. The payload is shared and immutable, so frames copy
// cheaply, and equality compares it as the same buffer, not by content.
class Frame {
 public:
  using Buffer = std::vector<std::uint8_t>;

  // An empty payload may be given as a null buffer.
  Frame(FrameKind kind, std::shared_ptr<const Buffer> payload, std::int64_t declaredLength) noexcept
      : kind_(kind), payload_(std::move(payload)), declaredLength_(declaredLength) {}

  [[nodiscard]] FrameKind Kind() const noexcept { return kind_; }
  // The payload of a Message: exactly DeclaredLength() bytes. Empty for the other kinds.
  [[nodiscard]] std::span<const std::uint8_t> Payload() const noexcept {
    return payload_ ? std::span<const std::uint8_t>(*payload_) : std::span<const std::uint8_t>();
  }
  // The buffer behind Payload(), for identity; null for an empty payload.
  [[nodiscard]] const std::shared_ptr<const Buffer>& PayloadBuffer() const noexcept { return payload_; }
  // The length the header announced (0 to 4,294,967,295); 0 when no complete header came.
  [[nodiscard]] std::int64_t DeclaredLength() const noexcept { return declaredLength_; }

  bool operator==(const Frame& other) const noexcept = default;
  [[nodiscard]] std::size_t Hash() const noexcept;
  // "Frame { Kind = Message, Payload = byte[5], DeclaredLength = 5 }"
  [[nodiscard]] std::string ToString() const;

 private:
  FrameKind kind_;
  std::shared_ptr<const Buffer> payload_;
  std::int64_t declaredLength_;
};

// Stateless: free functions only. Every read, write and flush they do gets the caller's
// stop token; stream errors and cancellation reach the caller unchanged.
namespace NativeMessageFraming {

// Largest request payload the host accepts.
inline constexpr std::int32_t MaxIncomingMessageBytes = 65'536;
// Largest payload WriteAsync writes.
inline constexpr std::int32_t MaxOutgoingMessageBytes = 1'048'576;
// Size of the scratch buffer through which an oversized payload is skipped.
inline constexpr std::size_t DrainChunkBytes = 16'384;

// Reads the next frame. A premature end of input is never an error: it gives an
// EndOfStream frame, whose DeclaredLength tells a truncated payload (the announced length)
// from a missing or partial header (0). A payload above `maximum` is skipped without
// being held in memory.
[[nodiscard]] Frame ReadAsync(Runtime::IByteReader& input, std::stop_token stopToken, std::int32_t maximum);

// Writes one frame as three stream operations (header, payload, flush); a failure part
// way leaves a partial frame behind. A payload above MaxOutgoingMessageBytes is refused
// with ERR_INVALID_ARGUMENT before anything is written.
void WriteAsync(Runtime::IByteWriter& output, std::span<const std::uint8_t> payload, std::stop_token stopToken);

}  // namespace NativeMessageFraming

}  // namespace Zentravo::Kovra::Core::Protocol

template <>
struct std::hash<Zentravo::Kovra::Core::Protocol::Frame> {
  std::size_t operator()(const Zentravo::Kovra::Core::Protocol::Frame& frame) const noexcept { return frame.Hash(); }
};
