#include "core/runtime/wiping_allocator.hpp"

#include <openssl/crypto.h>

namespace Zentravo::Kovra::Core::Runtime {

void Wipe(void* data, std::size_t size) noexcept {
  if (size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

}  // namespace Zentravo::Kovra::Core::Runtime
