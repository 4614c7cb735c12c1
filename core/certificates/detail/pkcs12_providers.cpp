#include "pkcs12_providers.hpp"

#include <openssl/err.h>
#include <openssl/provider.h>

#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Core::Certificates {

namespace {

using ProviderPtr = Runtime::UniqueHandle<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

// The process's one piece of shared state: the provider handles, held until exit.
// Loading one provider explicitly stops OpenSSL from loading the default one by itself,
// hence both. Without the legacy module (not installed) legacy files simply fail to decrypt.
struct LoadedProviders {
  LoadedProviders() : Legacy(OSSL_PROVIDER_load(nullptr, "legacy")), Default(OSSL_PROVIDER_load(nullptr, "default")) {
    ERR_clear_error();
  }
  ProviderPtr Legacy;
  ProviderPtr Default;
};

}  // namespace

void Pkcs12Providers::EnsureLoaded() noexcept {
  // A function-local static is initialised exactly once, thread-safely.
  static const LoadedProviders providers;
  static_cast<void>(providers);
}

}  // namespace Zentravo::Kovra::Core::Certificates
