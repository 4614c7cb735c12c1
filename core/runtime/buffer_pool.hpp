#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace Zentravo::Kovra::Core::Runtime {

// Scratch byte buffers for reuse, so that a loop that needs a temporary buffer again and
// again (skipping an oversized frame, for one) does not allocate each time. Buffers come
// back with whatever they last held: never rent one for secrets. Thread-safe.
class BufferPool {
 public:
  // One rented buffer; destroying the lease gives the buffer back to its pool.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    // The whole buffer: at least as many bytes as were asked for, perhaps more. Empty once
    // the lease has been moved from.
    [[nodiscard]] std::span<std::uint8_t> Span() const noexcept { return {buffer_.get(), size_}; }

   private:
    friend class BufferPool;
    Lease(BufferPool& pool, std::unique_ptr<std::uint8_t[]> buffer, std::size_t size) noexcept;
    void GiveBack() noexcept;

    BufferPool* pool_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_;
  };

  BufferPool() noexcept = default;
  // Leases point at their pool, which therefore stays where it is.
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;
  ~BufferPool() = default;

  // A buffer of at least `minimumLength` bytes, not cleared. The pool must outlive the lease.
  [[nodiscard]] Lease Rent(std::size_t minimumLength);

  // The process-wide pool. It is never destroyed, so a lease may outlive main.
  [[nodiscard]] static BufferPool& Shared() noexcept;

 private:
  // Buffers are kept in power-of-two sizes from 256 bytes to 1 MiB; larger ones are made
  // for the request and freed on return.
  static constexpr std::size_t SmallestSizeLog2 = 8;
  static constexpr std::size_t LargestSizeLog2 = 20;
  static constexpr std::size_t BucketCount = LargestSizeLog2 - SmallestSizeLog2 + 1;
  static constexpr std::size_t RetainedPerBucket = 8;

  struct Bucket {
    std::array<std::unique_ptr<std::uint8_t[]>, RetainedPerBucket> buffers;
    std::size_t count = 0;
  };

  void Return(std::unique_ptr<std::uint8_t[]> buffer, std::size_t size) noexcept;
  static bool IsPooledSize(std::size_t size) noexcept;
  static std::size_t BucketOf(std::size_t pooledSize) noexcept;

  std::mutex mutex_;
  std::array<Bucket, BucketCount> buckets_;
};

}  // namespace Zentravo::Kovra::Core::Runtime
