#include "app/cli/server/curl_library.hpp"

#include <string>
#include <string_view>

#include "app/cli/server/shared_library.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

CurlLibrary CurlLibrary::Load() {
  SharedLibrary library("libcurl.so.4", "HTTP", "the sign command needs libcurl 4 built with OpenSSL");
  return CurlLibrary(library);
}

CurlLibrary::CurlLibrary(SharedLibrary& library)
    : EasyInit(library.Resolve<decltype(EasyInit)>("curl_easy_init")),
      EasyCleanup(library.Resolve<decltype(EasyCleanup)>("curl_easy_cleanup")),
      EasyReset(library.Resolve<decltype(EasyReset)>("curl_easy_reset")),
      EasySetOpt(library.Resolve<decltype(EasySetOpt)>("curl_easy_setopt")),
      EasyPerform(library.Resolve<decltype(EasyPerform)>("curl_easy_perform")),
      EasyGetInfo(library.Resolve<decltype(EasyGetInfo)>("curl_easy_getinfo")),
      EasyStrError(library.Resolve<decltype(EasyStrError)>("curl_easy_strerror")),
      SlistAppend(library.Resolve<decltype(SlistAppend)>("curl_slist_append")),
      SlistFreeAll(library.Resolve<decltype(SlistFreeAll)>("curl_slist_free_all")),
      Url(library.Resolve<decltype(Url)>("curl_url")),
      UrlCleanup(library.Resolve<decltype(UrlCleanup)>("curl_url_cleanup")),
      UrlSet(library.Resolve<decltype(UrlSet)>("curl_url_set")),
      UrlGet(library.Resolve<decltype(UrlGet)>("curl_url_get")),
      Free(library.Resolve<decltype(Free)>("curl_free")),
      SslCtxSetCertVerifyCallback(
          library.Resolve<decltype(SslCtxSetCertVerifyCallback)>("SSL_CTX_set_cert_verify_callback")) {
  const auto globalInit = library.Resolve<decltype(&curl_global_init)>("curl_global_init");
  const auto versionInfo = library.Resolve<decltype(&curl_version_info)>("curl_version_info");
  const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr ||
      std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
    throw Core::Runtime::IOException("The " + library.Name() + " is not built with OpenSSL.");
  }
  // Thread-safe since 7.84; called once here, before any handle exists.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw Core::Runtime::IOException("Cannot initialise the " + library.Name() + ".");
  }
  library.Keep();
}

const CurlLibrary& CurlLibrary::Instance() {
  // Never unloaded: libcurl and OpenSSL register process-wide state that must outlive every
  // handle, and unloading them at exit gains nothing.
  static const CurlLibrary library = Load();
  return library;
}

}  // namespace Zentravo::Kovra::Cli
