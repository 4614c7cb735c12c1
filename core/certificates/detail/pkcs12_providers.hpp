#pragma once

namespace Zentravo::Kovra::Core::Certificates {

// Makes OpenSSL's legacy algorithms (RC2, RC4, DES), which older tools still use to write
// PKCS#12 files, available beside the default ones.
class Pkcs12Providers {
 public:
  Pkcs12Providers() = delete;

  // Loads the "legacy" and then the "default" provider into OpenSSL's default library
  // context, once per process; later calls return at once. Safe from any thread.
  static void EnsureLoaded() noexcept;
};

}  // namespace Zentravo::Kovra::Core::Certificates
