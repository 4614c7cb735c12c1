#include "core/runtime/buffer_pool.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace Zentravo::Kovra::Core::Runtime {

BufferPool::Lease::Lease(BufferPool& pool, std::unique_ptr<std::uint8_t[]> buffer, std::size_t size) noexcept
    : pool_(&pool), buffer_(std::move(buffer)), size_(size) {}

BufferPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}

BufferPool::Lease& BufferPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    GiveBack();
    pool_ = other.pool_;
    buffer_ = std::move(other.buffer_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

BufferPool::Lease::~Lease() { GiveBack(); }

void BufferPool::Lease::GiveBack() noexcept {
  if (buffer_) {
    pool_->Return(std::move(buffer_), std::exchange(size_, 0));
  }
}

BufferPool::Lease BufferPool::Rent(std::size_t minimumLength) {
  if (minimumLength > std::size_t{1} << LargestSizeLog2) {
    return Lease(*this, std::make_unique_for_overwrite<std::uint8_t[]>(minimumLength), minimumLength);
  }
  const std::size_t size = std::bit_ceil(std::max(minimumLength, std::size_t{1} << SmallestSizeLog2));
  {
    const std::lock_guard lock(mutex_);
    Bucket& bucket = buckets_[BucketOf(size)];
    if (bucket.count > 0) {
      return Lease(*this, std::move(bucket.buffers[--bucket.count]), size);
    }
  }
  return Lease(*this, std::make_unique_for_overwrite<std::uint8_t[]>(size), size);
}

void BufferPool::Return(std::unique_ptr<std::uint8_t[]> buffer, std::size_t size) noexcept {
  if (!IsPooledSize(size)) {
    return;  // made for one large request: freed here
  }
  const std::lock_guard lock(mutex_);
  Bucket& bucket = buckets_[BucketOf(size)];
  if (bucket.count < bucket.buffers.size()) {
    bucket.buffers[bucket.count++] = std::move(buffer);
  }
}

bool BufferPool::IsPooledSize(std::size_t size) noexcept {
  return std::has_single_bit(size) && size >= std::size_t{1} << SmallestSizeLog2 &&
         size <= std::size_t{1} << LargestSizeLog2;
}

std::size_t BufferPool::BucketOf(std::size_t pooledSize) noexcept {
  return static_cast<std::size_t>(std::countr_zero(pooledSize)) - SmallestSizeLog2;
}

BufferPool& BufferPool::Shared() noexcept {
  // The one piece of process-wide state of the runtime, and harmless: it holds only
  // scratch memory. It is never destroyed because the host's reader thread is left
  // running at exit and may still be holding a lease while static objects are torn down.
  union Immortal {
    Immortal() : pool() {}
    ~Immortal() {}
    BufferPool pool;
  };
  static Immortal shared;
  return shared.pool;
}

}  // namespace Zentravo::Kovra::Core::Runtime
