#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>

// libcurl and the score of shared libraries behind it would add milliseconds to every start of
// the browser host, which never talks HTTP. So the program does not link it: the first
// signing-server client loads it, and every call goes through this table. The headers are
// included for their types and constants only.
namespace Zentravo::Kovra::Cli {

class SharedLibrary;

class CurlLibrary {
 public:
  // Loads libcurl.so.4 on first use and keeps it loaded for the life of the process.
  // IOException when it is missing, lacks a function this program calls, or was not built
  // with OpenSSL (the server-certificate check hooks into OpenSSL). A failed load is tried
  // again by the next call.
  [[nodiscard]] static const CurlLibrary& Instance();

  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
  CurlLibrary(CurlLibrary&&) = delete;
  CurlLibrary& operator=(CurlLibrary&&) = delete;
  ~CurlLibrary() = default;

  // Easy interface. curl_easy_setopt and curl_easy_getinfo are variadic: pass exactly the
  // type each option documents (long, not int).
  decltype(&curl_easy_init) const EasyInit;
  decltype(&curl_easy_cleanup) const EasyCleanup;
  decltype(&curl_easy_reset) const EasyReset;
  decltype(&curl_easy_setopt) const EasySetOpt;
  decltype(&curl_easy_perform) const EasyPerform;
  decltype(&curl_easy_getinfo) const EasyGetInfo;
  decltype(&curl_easy_strerror) const EasyStrError;
  decltype(&curl_slist_append) const SlistAppend;
  decltype(&curl_slist_free_all) const SlistFreeAll;

  // URL interface.
  decltype(&curl_url) const Url;
  decltype(&curl_url_cleanup) const UrlCleanup;
  decltype(&curl_url_set) const UrlSet;
  decltype(&curl_url_get) const UrlGet;
  decltype(&curl_free) const Free;

  // From the libssl that libcurl itself uses, for the SSL_CTX it hands to its context hook.
  decltype(&SSL_CTX_set_cert_verify_callback) const SslCtxSetCertVerifyCallback;

 private:
  // Resolves every function and keeps the library loaded once all is well.
  explicit CurlLibrary(SharedLibrary& library);
  [[nodiscard]] static CurlLibrary Load();
};

// Owners of libcurl's objects, released through the loaded library.
struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { CurlLibrary::Instance().EasyCleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { CurlLibrary::Instance().SlistFreeAll(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { CurlLibrary::Instance().UrlCleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const noexcept { CurlLibrary::Instance().Free(text); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlTextPtr = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace Zentravo::Kovra::Cli
