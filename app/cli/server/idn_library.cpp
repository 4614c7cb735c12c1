#include "app/cli/server/idn_library.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <memory>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::IOException;
using Core::Runtime::UriFormatException;

constexpr const char* kLibraryName = "libidn2.so.0";

// Non-transitional, as browsers process names since UTS #46 made it the default: "faß.de"
// keeps its "ß" (xn--fa-hia.de) instead of becoming "fass.de". No fall-back to the
// transitional rules: a name that fails here would not open in a browser either.
constexpr int kLookupFlags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

template <typename Function>
Function Resolve(void* handle, const char* name) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw IOException(std::string("The IDNA library ") + kLibraryName + " has no function " + name + " (" +
                      LastDlError() + ").");
  }
  // POSIX guarantees that a data pointer from dlsym converts to the function it names.
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

IdnLibrary IdnLibrary::Load() {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw IOException(std::string("Cannot load the IDNA library ") + kLibraryName + " (" + LastDlError() +
                      "); a host name with non-ASCII characters needs libidn2.");
  }
  try {
    return IdnLibrary(handle);
  } catch (...) {
    dlclose(handle);
    throw;
  }
}

IdnLibrary::IdnLibrary(void* handle)
    : lookupU8_(Resolve<decltype(lookupU8_)>(handle, "idn2_lookup_u8")),
      free_(Resolve<decltype(free_)>(handle, "idn2_free")),
      strError_(Resolve<decltype(strError_)>(handle, "idn2_strerror")) {}

const IdnLibrary& IdnLibrary::Instance() {
  // Never unloaded, like the HTTP library: nothing is gained by unloading it at exit.
  static const IdnLibrary library = Load();
  return library;
}

std::string IdnLibrary::ToAscii(std::string_view utf8HostName) const {
  const std::string input(utf8HostName);  // the library reads a NUL-terminated text
  std::uint8_t* raw = nullptr;
  const int result = lookupU8_(reinterpret_cast<const std::uint8_t*>(input.c_str()), &raw, kLookupFlags);
  const auto release = [this](std::uint8_t* memory) { free_(memory); };
  const std::unique_ptr<std::uint8_t, decltype(release)> owned(raw, release);
  if (result != IDN2_OK || !owned) {
    const char* reason = strError_(result);
    throw UriFormatException(std::string("Invalid URI: The hostname could not be converted to its ASCII form (") +
                             (reason != nullptr ? reason : "unknown error") + ").");
  }
  return std::string(reinterpret_cast<const char*>(owned.get()));
}

}  // namespace Zentravo::Kovra::Cli
