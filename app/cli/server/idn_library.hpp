#pragma once

#include <idn2.h>

#include <string>
#include <string_view>

// Host names of the command line in their ASCII-compatible ("xn--") form. Like the HTTP
// library, the IDNA library is not linked: only a host that holds non-ASCII characters loads
// it, so the browser host and every ASCII address start without it. The header is included
// for its types and constants only.
namespace Zentravo::Kovra::Cli {

class SharedLibrary;

class IdnLibrary {
 public:
  // Loads libidn2.so.0 on first use and keeps it loaded for the life of the process.
  // IOException when it is missing or lacks a function this program calls. A failed load is
  // tried again by the next call.
  [[nodiscard]] static const IdnLibrary& Instance();

  IdnLibrary(const IdnLibrary&) = delete;
  IdnLibrary& operator=(const IdnLibrary&) = delete;
  IdnLibrary(IdnLibrary&&) = delete;
  IdnLibrary& operator=(IdnLibrary&&) = delete;
  ~IdnLibrary() = default;

  // The ASCII form of a UTF-8 host name by UTS #46 non-transitional processing, as browsers
  // do: mapped (letters to lower case, "ß" kept), normalised, each label that is not ASCII
  // written as "xn--" and its Punycode, and checked by IDNA2008's rules. UriFormatException
  // with the library's reason when the name has no such form.
  [[nodiscard]] std::string ToAscii(std::string_view utf8HostName) const;

 private:
  // Resolves every function and keeps the library loaded once all is well.
  explicit IdnLibrary(SharedLibrary& library);
  [[nodiscard]] static IdnLibrary Load();

  decltype(&idn2_lookup_u8) const lookupU8_;
  decltype(&idn2_free) const free_;
  decltype(&idn2_strerror) const strError_;
};

}  // namespace Zentravo::Kovra::Cli
