#pragma once

#include <openssl/crypto.h>

#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Runtime {

// OPENSSL_free is a macro (it passes the caller's file and line), so a function stands in.
inline void FreeOpenSslMemory(void* memory) noexcept { OPENSSL_free(memory); }

// Memory that OpenSSL allocated for the caller: a DER encoding, a converted text.
template <class T>
using OpenSslMemory = UniqueHandle<T, FreeOpenSslMemory>;

}  // namespace Zentravo::Kovra::Core::Runtime
