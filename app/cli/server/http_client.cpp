#include "app/cli/server/http_client.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <new>
#include <string>

#include <fmt/format.h>

#include "app/cli/server/response_limits.hpp"
#include "app/cli/server/server_certificate_check.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::ArgumentException;
using Core::Runtime::HttpRequestException;
using Core::Runtime::OperationCanceledException;
using Core::Runtime::UriFormatException;

constexpr const char* kAcceptEncoding = "gzip, deflate, br";
constexpr const char* kProtocols = "http,https";

// Every header line of a request's responses (an interim 1xx and a proxy's CONNECT answer
// included); real ones have a few hundred bytes. Below libcurl's own total, so that this
// message, not the library's, names the limit.
constexpr std::size_t kMaxResponseHeaderBytes = std::size_t{256} * 1024;
// libcurl's own limit on one header line; past it the library reports only "out of memory".
constexpr std::size_t kMaxResponseHeaderLineBytes = CURL_MAX_HTTP_HEADER;

// The token characters of RFC 9110, the only ones a header name may have.
bool IsTokenCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// libcurl writes header lines as given, so a line break in a value would smuggle in a header
// of the caller's choosing; refuse what cannot be one header field.
void EnsureSendable(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  bool valid = !name.empty();
  for (const char c : name) {
    valid = valid && IsTokenCharacter(c);
  }
  if (!valid || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw ArgumentException("The header '" + name + "' cannot be sent: invalid name or line break in its value.",
                            "headers");
  }
}

// "Name: value"; libcurl reads "Name:" as "do not send Name", so an empty value is "Name;".
std::string HeaderLine(const std::pair<std::string, std::string>& header) {
  return header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
}

std::string TakeText(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl.UrlGet(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) {
    return {};
  }
  const CurlTextPtr text(raw);
  return std::string(text.get());
}

// Clears a handle's options, which point into the frame of the request that set them.
class OptionsReset {
 public:
  OptionsReset(const CurlLibrary& curl, CURL* handle) noexcept : curl_(curl), handle_(handle) {}
  OptionsReset(const OptionsReset&) = delete;
  OptionsReset& operator=(const OptionsReset&) = delete;
  ~OptionsReset() { curl_.EasyReset(handle_); }

 private:
  const CurlLibrary& curl_;
  CURL* handle_;
};

struct Transfer {
  std::string Body;
  std::stop_token Cancellation;
  std::exception_ptr Failure;
  std::size_t HeaderBytes = 0;
  bool InHead = false;  // after a status line, until the blank line that ends its header
};

size_t OnBody(char* data, size_t size, size_t count, void* transfer) noexcept {
  auto& state = *static_cast<Transfer*>(transfer);
  try {
    const std::size_t length = size * count;
    if (length > kMaxResponseBodyBytes - state.Body.size()) {
      throw HttpRequestException("The response body is larger than the limit of " +
                                 ByteLimitText(kMaxResponseBodyBytes) + ".");
    }
    // Grown by doubling, except that a buffer past half the limit is made as large as the
    // limit at once: a large body is then copied once from at most half the limit, never
    // from just below the limit to the limit.
    if (const std::size_t needed = state.Body.size() + length; needed > state.Body.capacity()) {
      const std::size_t doubled = std::max(needed, 2 * state.Body.capacity());
      state.Body.reserve(doubled > kMaxResponseBodyBytes / 2 ? kMaxResponseBodyBytes : doubled);
    }
    state.Body.append(data, length);
    return length;
  } catch (...) {
    state.Failure = std::current_exception();
    return 0;  // makes libcurl end the transfer
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* transfer) noexcept {
  auto& state = *static_cast<Transfer*>(transfer);
  try {
    const std::string_view line(data, size * count);
    state.HeaderBytes += line.size();
    if (state.HeaderBytes > kMaxResponseHeaderBytes) {
      throw HttpRequestException("The response headers are larger than the limit of " +
                                 ByteLimitText(kMaxResponseHeaderBytes) + ".");
    }
    if (line.starts_with("HTTP/")) {
      state.InHead = true;
    } else if (line == "\r\n" || line == "\n") {
      state.InHead = false;
    }
    return line.size();
  } catch (...) {
    state.Failure = std::current_exception();
    return 0;  // makes libcurl end the transfer
  }
}

int OnProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<Transfer*>(transfer)->Cancellation.stop_requested() ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient(std::string_view baseAddress, HttpHeaders defaultHeaders, Core::Runtime::TimeSpan timeout,
                       std::optional<TrustRoots> extraRoots)
    : curl_(CurlLibrary::Instance()),
      defaultHeaders_(std::move(defaultHeaders)),
      timeout_(timeout),
      extraRoots_(std::move(extraRoots)),
      handle_(curl_.EasyInit()) {
  if (!handle_) {
    throw HttpRequestException("Cannot create an HTTP handle.");
  }
  for (const auto& header : defaultHeaders_) {
    EnsureSendable(header);
  }
  const CurlUrlPtr url(curl_.Url());
  const std::string text(baseAddress);
  if (!url || curl_.UrlSet(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    throw UriFormatException("Invalid URI: the base address '" + text + "' is not an absolute URI.");
  }
  baseAddress_ = TakeText(curl_, url.get(), CURLUPART_URL);
  serverCheck_.Curl = &curl_;
  serverCheck_.Roots = extraRoots_ ? &*extraRoots_ : nullptr;
}

HttpClient::ResolvedTarget HttpClient::ResolveTarget(std::string_view target) const {
  const CurlUrlPtr url(curl_.Url());
  const std::string relative(target);
  if (!url || curl_.UrlSet(url.get(), CURLUPART_URL, baseAddress_.c_str(), 0) != CURLUE_OK ||
      curl_.UrlSet(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) {
    throw UriFormatException("Invalid URI: '" + relative + "' cannot be resolved against the base address.");
  }
  return ResolvedTarget{TakeText(curl_, url.get(), CURLUPART_URL), TakeText(curl_, url.get(), CURLUPART_HOST)};
}

CurlSlistPtr HttpClient::HeaderList(const std::optional<HttpContent>& content, const HttpHeaders& headers) const {
  CurlSlistPtr list;
  const auto append = [&](const std::string& line) {
    curl_slist* extended = curl_.SlistAppend(list.get(), line.c_str());
    if (extended == nullptr) {
      throw std::bad_alloc();
    }
    static_cast<void>(list.release());  // now owned through `extended`
    list.reset(extended);
  };
  for (const auto& header : defaultHeaders_) {
    append(HeaderLine(header));
  }
  for (const auto& header : headers) {
    EnsureSendable(header);
    append(HeaderLine(header));
  }
  if (content) {
    append("Content-Type: " + content->ContentType);
  } else {
    append("Content-Type:");  // libcurl's form default for a POST or PUT without a body
  }
  append("Expect:");  // send the body at once rather than after a 100 Continue
  return list;
}

HttpResponse HttpClient::Send(std::string_view method, std::string_view target,
                              const std::optional<HttpContent>& content, const HttpHeaders& headers,
                              std::stop_token cancellation) {
  if (cancellation.stop_requested()) {
    throw OperationCanceledException("The operation was canceled.");
  }
  const ResolvedTarget resolved = ResolveTarget(target);
  const CurlSlistPtr headerList = HeaderList(content, headers);
  const std::string methodText(method);
  serverCheck_.Host = resolved.Host;
  Transfer transfer{{}, std::move(cancellation), nullptr};
  std::array<char, CURL_ERROR_SIZE> error{};
  const long timeoutMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count());

  CURL* handle = handle_.get();
  curl_.EasyReset(handle);
  // The handle points into this frame (buffers, header list, callbacks' state) until reset.
  const OptionsReset resetOnExit{curl_, handle};
  const auto set = [&](CURLoption option, auto value) {
    if (const CURLcode code = curl_.EasySetOpt(handle, option, value); code != CURLE_OK) {
      throw HttpRequestException(std::string("Cannot configure the HTTP request: ") + curl_.EasyStrError(code));
    }
  };
  set(CURLOPT_URL, resolved.Url.c_str());
  set(CURLOPT_PROTOCOLS_STR, kProtocols);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, timeoutMs);
  set(CURLOPT_ACCEPT_ENCODING, kAcceptEncoding);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (extraRoots_) {
    set(CURLOPT_SSL_CTX_FUNCTION, &HttpClient::OnSslContext);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&serverCheck_));
  }
  set(CURLOPT_HTTPHEADER, headerList.get());
  set(CURLOPT_ERRORBUFFER, error.data());
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  if (content || method != "GET") {
    // A size of zero with a non-null text is how libcurl sends an empty body.
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content ? content->Text.size() : 0));
    set(CURLOPT_POSTFIELDS, content ? content->Text.c_str() : "");
    if (method != "POST") {
      set(CURLOPT_CUSTOMREQUEST, methodText.c_str());
    }
  }

  const CURLcode result = curl_.EasyPerform(handle);
  if (transfer.Failure) {
    std::rethrow_exception(transfer.Failure);
  }
  if (result == CURLE_OUT_OF_MEMORY && transfer.InHead) {
    // What libcurl reports when one header line outgrows its buffer.
    throw HttpRequestException("A response header line is longer than the limit of " +
                               ByteLimitText(kMaxResponseHeaderLineBytes) + ".");
  }
  switch (result) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      throw OperationCanceledException(fmt::format(
          "The request timed out after {:g} seconds.", std::chrono::duration<double>(timeout_).count()));
    case CURLE_ABORTED_BY_CALLBACK:
      throw OperationCanceledException("The operation was canceled.");
    default:
      throw HttpRequestException(error[0] != '\0' ? std::string(error.data()) : curl_.EasyStrError(result));
  }

  HttpResponse response;
  curl_.EasyGetInfo(handle, CURLINFO_RESPONSE_CODE, &response.StatusCode);
  char* contentType = nullptr;
  if (curl_.EasyGetInfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType != nullptr) {
    response.ContentType = std::string(contentType);
  }
  response.Body = std::move(transfer.Body);
  return response;
}

CURLcode HttpClient::OnSslContext(CURL* /*handle*/, void* sslContext, void* check) noexcept {
  const auto& serverCheck = *static_cast<const ServerCheck*>(check);
  serverCheck.Curl->SslCtxSetCertVerifyCallback(static_cast<SSL_CTX*>(sslContext), &HttpClient::OnVerifyServer,
                                                check);
  return CURLE_OK;
}

int HttpClient::OnVerifyServer(X509_STORE_CTX* context, void* check) noexcept {
  const auto& serverCheck = *static_cast<const ServerCheck*>(check);
  try {
    return CheckServerCertificate(context, *serverCheck.Roots, serverCheck.Host);
  } catch (...) {
    X509_STORE_CTX_set_error(context, X509_V_ERR_OUT_OF_MEM);
    return 0;
  }
}

}  // namespace Zentravo::Kovra::Cli
