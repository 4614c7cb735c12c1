#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/server/curl_library.hpp"
#include "app/cli/server/trust_roots.hpp"
#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Cli {

// Header name/value pairs in the order they are sent.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpContent {
  std::string Text;
  std::string ContentType;
};

struct HttpResponse {
  long StatusCode = 0;
  std::optional<std::string> ContentType;
  std::string Body;  // decompressed, as received
};

// An HTTPS client over one libcurl handle, so that connections are reused between requests.
// Requests are resolved against the base address (RFC 3986), carry the default headers first,
// advertise gzip, deflate and br and are decoded, are bounded by the time-out, and always
// verify the server. With extra trust roots, the server-certificate check widens OpenSSL's
// validation to them. A response is bounded as it arrives: 16 MiB of body after decoding,
// 256 KiB of header lines. One request at a time.
class HttpClient {
 public:
  // UriFormatException when `baseAddress` is not an absolute URI; IOException when libcurl
  // cannot be loaded.
  HttpClient(std::string_view baseAddress, HttpHeaders defaultHeaders, Core::Runtime::TimeSpan timeout,
             std::optional<TrustRoots> extraRoots);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpClient(HttpClient&&) = delete;
  HttpClient& operator=(HttpClient&&) = delete;
  ~HttpClient() = default;

  // Any status is a response. HttpRequestException for connection, TLS and protocol failures
  // (with libcurl's text) and for a response past the bounds (naming the limit); OperationCanceledException for the time-out and for cancellation;
  // ArgumentException for a header that cannot be sent as given.
  [[nodiscard]] HttpResponse Send(std::string_view method, std::string_view target,
                                  const std::optional<HttpContent>& content, const HttpHeaders& headers,
                                  std::stop_token cancellation);

 private:
  // What the handshake's certificate check needs; lives as long as the handle that uses it.
  struct ServerCheck {
    const CurlLibrary* Curl = nullptr;
    const TrustRoots* Roots = nullptr;
    std::string Host;
  };

  struct ResolvedTarget {
    std::string Url;
    std::string Host;
  };

  [[nodiscard]] ResolvedTarget ResolveTarget(std::string_view target) const;
  [[nodiscard]] CurlSlistPtr HeaderList(const std::optional<HttpContent>& content, const HttpHeaders& headers) const;

  static CURLcode OnSslContext(CURL* handle, void* sslContext, void* check) noexcept;
  static int OnVerifyServer(X509_STORE_CTX* context, void* check) noexcept;

  const CurlLibrary& curl_;
  std::string baseAddress_;
  HttpHeaders defaultHeaders_;
  Core::Runtime::TimeSpan timeout_;
  std::optional<TrustRoots> extraRoots_;
  ServerCheck serverCheck_;
  CurlEasyPtr handle_;
};

}  // namespace Zentravo::Kovra::Cli
