#include "app/cli/server/curl_library.hpp"

#include <dlfcn.h>

#include <string>
#include <string_view>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::IOException;

constexpr const char* kLibraryName = "libcurl.so.4";

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

template <typename Function>
Function Resolve(void* handle, const char* name) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw IOException(std::string("The HTTP library ") + kLibraryName + " has no function " + name + " (" +
                      LastDlError() + ").");
  }
  // POSIX guarantees that a data pointer from dlsym converts to the function it names.
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

CurlLibrary CurlLibrary::Load() {
  // RTLD_LOCAL keeps libcurl's symbols out of the global namespace; its own dependencies,
  // libssl among them, are still found through its handle.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw IOException(std::string("Cannot load the HTTP library ") + kLibraryName + " (" + LastDlError() +
                      "); the sign command needs libcurl 4 built with OpenSSL.");
  }
  try {
    return CurlLibrary(handle);
  } catch (...) {
    dlclose(handle);
    throw;
  }
}

CurlLibrary::CurlLibrary(void* handle)
    : EasyInit(Resolve<decltype(EasyInit)>(handle, "curl_easy_init")),
      EasyCleanup(Resolve<decltype(EasyCleanup)>(handle, "curl_easy_cleanup")),
      EasyReset(Resolve<decltype(EasyReset)>(handle, "curl_easy_reset")),
      EasySetOpt(Resolve<decltype(EasySetOpt)>(handle, "curl_easy_setopt")),
      EasyPerform(Resolve<decltype(EasyPerform)>(handle, "curl_easy_perform")),
      EasyGetInfo(Resolve<decltype(EasyGetInfo)>(handle, "curl_easy_getinfo")),
      EasyStrError(Resolve<decltype(EasyStrError)>(handle, "curl_easy_strerror")),
      SlistAppend(Resolve<decltype(SlistAppend)>(handle, "curl_slist_append")),
      SlistFreeAll(Resolve<decltype(SlistFreeAll)>(handle, "curl_slist_free_all")),
      Url(Resolve<decltype(Url)>(handle, "curl_url")),
      UrlCleanup(Resolve<decltype(UrlCleanup)>(handle, "curl_url_cleanup")),
      UrlSet(Resolve<decltype(UrlSet)>(handle, "curl_url_set")),
      UrlGet(Resolve<decltype(UrlGet)>(handle, "curl_url_get")),
      Free(Resolve<decltype(Free)>(handle, "curl_free")),
      SslCtxSetCertVerifyCallback(
          Resolve<decltype(SslCtxSetCertVerifyCallback)>(handle, "SSL_CTX_set_cert_verify_callback")) {
  const auto globalInit = Resolve<decltype(&curl_global_init)>(handle, "curl_global_init");
  const auto versionInfo = Resolve<decltype(&curl_version_info)>(handle, "curl_version_info");
  const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr ||
      std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
    throw IOException(std::string("The HTTP library ") + kLibraryName + " is not built with OpenSSL.");
  }
  // Thread-safe since 7.84; called once here, before any handle exists.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw IOException(std::string("Cannot initialise the HTTP library ") + kLibraryName + ".");
  }
}

const CurlLibrary& CurlLibrary::Instance() {
  // Never unloaded: libcurl and OpenSSL register process-wide state that must outlive every
  // handle, and unloading them at exit gains nothing.
  static const CurlLibrary library = Load();
  return library;
}

}  // namespace Zentravo::Kovra::Cli
