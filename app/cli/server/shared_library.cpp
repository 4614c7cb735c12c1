/*
 * Wraps dlopen, dlsym and dlclose so that failures become IOExceptions carrying the loader's
 * reason; the name built first in the constructor serves the messages of both opening and lookup.
 */
#include "app/cli/server/shared_library.hpp"

#include <dlfcn.h>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname, std::string_view kind, std::string_view need)
    : name_(std::string(kind) + " library " + soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  // Throwing here skips the destructor, and there is no handle to close.
  if (handle_ == nullptr) {
    throw Core::Runtime::IOException("Cannot load the " + name_ + " (" + LastDlError() + "); " + std::string(need) +
                                     ".");
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr && !kept_) {
    dlclose(handle_);
  }
}

void* SharedLibrary::Symbol(const char* name) const {
  // Discards any older error, so the reason reported below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    throw Core::Runtime::IOException("The " + name_ + " has no function " + name + " (" + LastDlError() + ").");
  }
  return symbol;
}

}  // namespace Zentravo::Kovra::Cli
