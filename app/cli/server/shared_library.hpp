#pragma once

#include <string>
#include <string_view>

namespace Zentravo::Kovra::Cli {

// A shared library opened at run time by its soname, for the libraries that the program
// does not link because only some commands need them. It is closed again when it goes,
// unless it is kept: a library whose functions are in use stays loaded for the life of the
// process.
class SharedLibrary {
 public:
  // Opens `soname`, binding every symbol now. None is made global: the library's own
  // dependencies are still found through its handle, and nothing else sees them. `kind` names
  // the library in errors: IOException "Cannot load the {kind} library {soname} ({reason});
  // {need}." when it cannot be opened.
  SharedLibrary(const char* soname, std::string_view kind, std::string_view need);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The function `name`. IOException "The {kind} library {soname} has no function {name}
  // ({reason})." when the library lacks it.
  template <typename Function>
  [[nodiscard]] Function Resolve(const char* name) const {
    // POSIX guarantees that a data pointer from dlsym converts to the function it names.
    return reinterpret_cast<Function>(Symbol(name));
  }

  // "{kind} library {soname}", for the owner's own errors.
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

  // Never closed from now on.
  void Keep() noexcept { kept_ = true; }

 private:
  [[nodiscard]] void* Symbol(const char* name) const;

  std::string name_;
  void* handle_;
  bool kept_ = false;
};

}  // namespace Zentravo::Kovra::Cli
