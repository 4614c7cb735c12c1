#include "app/cli/server/idn_library.hpp"

#include <cstdint>
#include <memory>

#include "app/cli/server/shared_library.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::UriFormatException;

// Non-transitional, as browsers process names since UTS #46 made it the default: "faß.de"
// keeps its "ß" (xn--fa-hia.de) instead of becoming "fass.de". No fall-back to the
// transitional rules: a name that fails here would not open in a browser either.
constexpr int kLookupFlags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;

}  // namespace

IdnLibrary IdnLibrary::Load() {
  SharedLibrary library("libidn2.so.0", "IDNA", "a host name with non-ASCII characters needs libidn2");
  return IdnLibrary(library);
}

IdnLibrary::IdnLibrary(SharedLibrary& library)
    : lookupU8_(library.Resolve<decltype(lookupU8_)>("idn2_lookup_u8")),
      free_(library.Resolve<decltype(free_)>("idn2_free")),
      strError_(library.Resolve<decltype(strError_)>("idn2_strerror")) {
  library.Keep();
}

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
