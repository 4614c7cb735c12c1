#pragma once

#include <memory>

namespace Zentravo::Kovra::Core::Runtime {

// The deleter of a C library's handle that one call releases, such as X509_free. `Free` may
// take a base of the handle's type (void* for OPENSSL_free); where the release is a macro,
// a captureless lambda that calls it stands in for the function.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};

// Sole owner of a C library's handle, released with `Free` when it goes.
template <class T, auto Free>
using UniqueHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace Zentravo::Kovra::Core::Runtime
