#include "app/cli/server/sign_api.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/runtime/ascii_case.hpp"
#include "app/cli/server/http_client.hpp"
#include "app/cli/server/response_limits.hpp"
#include "app/cli/server/response_text.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "app/cli/server/trust_roots.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::EqualsIgnoringAsciiCase;
using Core::Runtime::UpperAscii;

using Core::Json::JsonNode;
using Core::Runtime::ArgumentException;
using Core::Runtime::HttpRequestException;
using Core::Runtime::InvalidOperationException;
using Core::Runtime::ITimeProvider;
using Core::Runtime::JsonException;
using Core::Runtime::JsonValueLimitException;
using Core::Runtime::OperationCanceledException;
using Core::Runtime::TimeSpan;
using Core::Runtime::UtcTime;

constexpr TimeSpan kRequestTimeout = std::chrono::seconds(60);
constexpr TimeSpan kPollInterval = std::chrono::milliseconds(1500);
constexpr std::size_t kMaxJsonDepth = 64;
// The values of one answer, counted as it is read. Real answers (a document with its
// recipients and zones, a status with at most 50 hashes to sign) hold hundreds to a few
// thousand. Small values cost far more held than sent: eight million zeros fit in the body's
// limit, 16 KiB on the wire in gzip. At this many, an answer's tree stays within a few MiB
// besides its strings, which the body's limit bounds.
constexpr std::size_t kMaxAnswerValues = 100'000;
constexpr std::size_t kMaxTextAnswer = 500;  // UTF-16 code units
constexpr std::size_t kMaxErrorAnswer = 800;  // UTF-16 code units

HttpHeaders DefaultHeaders() {
  return {
      {"X-Sign-Session", "1"},
      {"X-Language", "1"},
      {"X-TimeZone-OffSet", "0"},
      {"X-TimeZone", "UTC"},
      {"User-Agent", fmt::format("{}/{} (cli)", Core::Protocol::KovraProtocol::ProgramName,
                                 Core::Protocol::KovraProtocol::Version())},
  };
}

std::string_view MethodName(HttpMethod method) noexcept {
  switch (method) {
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Get:
      break;
  }
  return "GET";
}

bool IsUnreserved(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Percent-encodes every UTF-8 byte outside RFC 3986's unreserved set, in upper-case hex.
std::string EscapeDataString(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (IsUnreserved(c)) {
      escaped.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4U]);
      escaped.push_back(kHex[byte & 0x0FU]);
    }
  }
  return escaped;
}

// The answer of a response body: nothing when blank, the JSON it holds, or else (a proxy's
// HTML page, say) the start of the text as a JSON string. An answer of too many values ends
// the request as a body past its size does.
std::optional<JsonNode> ParseAnswer(const std::string& text) {
  if (Core::Runtime::Text::IsBlank(text)) {
    return std::nullopt;
  }
  try {
    return JsonNode::Parse(text, kMaxJsonDepth, kMaxAnswerValues);
  } catch (const JsonValueLimitException&) {
    throw HttpRequestException(
        fmt::format("The response body holds more JSON values than the limit of {}.", kMaxAnswerValues),
        std::current_exception());
  } catch (const JsonException&) {
  } catch (const InvalidOperationException&) {
    // well-formed JSON whose strings are no Unicode text (an unpaired surrogate escape)
  }
  return JsonNode::String(std::string(ResponseText::FirstUtf16Units(text, kMaxTextAnswer)));
}

// Waits on the time provider's timer, so that a manual clock paces it in tests.
void Delay(ITimeProvider& timeProvider, TimeSpan due, const std::stop_token& cancellation) {
  struct State {
    std::mutex Mutex;
    std::condition_variable_any Fired;
    bool HasFired = false;
  };
  const auto state = std::make_shared<State>();
  // Declared before the lock, so it is cancelled (and its callback awaited) after the lock
  // is released.
  const auto timer = timeProvider.CreateTimer(due, [state] {
    {
      const std::lock_guard lock(state->Mutex);
      state->HasFired = true;
    }
    state->Fired.notify_all();
  });
  std::unique_lock lock(state->Mutex);
  if (!state->Fired.wait(lock, cancellation, [&state] { return state->HasFired; })) {
    throw OperationCanceledException("The operation was canceled.");
  }
}

UtcTime DeadlineAfter(UtcTime now, TimeSpan timeout) noexcept {
  const TimeSpan room = UtcTime::max() - now;
  return timeout >= room ? UtcTime::max() : now + timeout;
}

long long RoundedSeconds(TimeSpan span) noexcept {
  return std::llround(std::chrono::duration<double>(span).count());
}

}  // namespace

class SignApi::Client final : public HttpClient {
 public:
  using HttpClient::HttpClient;
};

SignApi::SignApi(std::string baseAddress, std::string signCode, std::optional<std::string> caFile,
                 std::shared_ptr<Core::Runtime::ITimeProvider> timeProvider)
    : signCode_(std::move(signCode)),
      timeProvider_(timeProvider ? std::move(timeProvider) : Core::Runtime::SystemTimeProvider::Instance()) {
  std::optional<TrustRoots> extraRoots = LoadTrustRoots(caFile);
  client_ = std::make_unique<Client>(baseAddress, DefaultHeaders(), kRequestTimeout, std::move(extraRoots));
}

SignApi::~SignApi() = default;

std::optional<JsonNode> SignApi::CallAsync(HttpMethod method, std::string_view path,
                                           const std::optional<QueryParameters>& query,
                                           const std::optional<JsonNode>& body,
                                           const std::optional<ExtraHeaders>& headers, std::stop_token cancellation) {
  std::string target(path);
  if (query && !query->empty()) {
    char separator = '?';
    for (const auto& [name, value] : *query) {
      target += separator;
      target += EscapeDataString(name);
      target += '=';
      target += EscapeDataString(value);
      separator = '&';
    }
  }
  std::optional<HttpContent> content;
  if (body) {
    content = HttpContent{body->ToJsonString(), "application/json; charset=utf-8"};
  }
  HttpResponse response = client_->Send(MethodName(method), target, content, headers ? *headers : HttpHeaders{},
                                        std::move(cancellation));
  // The body becomes the text, so that a large one is held once while it is parsed.
  const std::string text = ResponseText::Decode(std::move(response.Body), response.ContentType, kMaxResponseBodyBytes);
  std::optional<JsonNode> answer = ParseAnswer(text);
  if (response.StatusCode == 200 || response.StatusCode == 202) {
    return answer;
  }
  // Only the start is written: a long string of "<" would otherwise be written whole, at six
  // characters each. The writer escapes everything outside printable ASCII, so its bytes are
  // the characters counted.
  std::string json;
  if (answer) {
    Core::Json::JsonWriter writer(Core::Json::JsonFormat::Compact, kMaxErrorAnswer);
    answer->WriteTo(writer);
    json = writer.TakeText();
  }
  throw SignApiException(fmt::format("{} {} -> HTTP {}: {}", MethodName(method), path, response.StatusCode, json));
}

JsonNode SignApi::PollAsync(std::string_view jobId, std::string_view wantedStatus, Core::Runtime::TimeSpan timeout,
                            std::stop_token cancellation) {
  const UtcTime deadline = DeadlineAfter(timeProvider_->GetUtcNow(), timeout);
  const std::string path = "/api/Sign/status/" + EscapeDataString(jobId);
  const QueryParameters query{{"signCode", signCode_}};
  std::optional<JsonNode> last;
  for (;;) {
    if (timeProvider_->GetUtcNow() >= deadline) {
      throw SignApiException(fmt::format("o job não chegou a '{}' em {}s (último estado: {})", wantedStatus,
                                         RoundedSeconds(timeout),
                                         Str(last ? &*last : nullptr, "status").value_or("")));
    }
    last = CallAsync(HttpMethod::Get, path, query, std::nullopt, std::nullopt, cancellation);
    const JsonNode* answer = last ? &*last : nullptr;
    const std::optional<std::string> status = Str(answer, "status");
    if (status && EqualsIgnoringAsciiCase(*status, wantedStatus)) {
      return std::move(*last);
    }
    if (status && EqualsIgnoringAsciiCase(*status, "failed")) {
      throw SignApiException("o job falhou: error=" + Str(answer, "error").value_or("") +
                             " errorCode=" + Str(answer, "errorCode").value_or(""));
    }
    Delay(*timeProvider_, kPollInterval, cancellation);
  }
}

const JsonNode* SignApi::Prop(const JsonNode* node, std::string_view name) {
  if (name.empty()) {
    throw ArgumentException("The value cannot be an empty string.", "name");
  }
  if (node == nullptr || !node->IsObject()) {
    return nullptr;
  }
  const JsonNode* member = node->Find(name);
  if (member == nullptr) {
    std::string capitalised(name);
    capitalised.front() = UpperAscii(capitalised.front());
    member = node->Find(capitalised);
  }
  return member != nullptr && !member->IsNull() ? member : nullptr;
}

std::optional<std::string> SignApi::Str(const JsonNode* node, std::string_view name) {
  const JsonNode* member = Prop(node, name);
  if (member == nullptr) {
    return std::nullopt;
  }
  switch (member->Kind()) {
    case JsonNode::NodeKind::String:
      return member->GetString();
    case JsonNode::NodeKind::Number:
      if (const auto integer = member->TryGetInt64()) {
        return std::to_string(*integer);
      }
      return member->NumberText();
    case JsonNode::NodeKind::Boolean:
      return member->GetBoolean() ? "true" : "false";
    case JsonNode::NodeKind::Null:
    case JsonNode::NodeKind::Object:
    case JsonNode::NodeKind::Array:
      break;
  }
  return std::nullopt;
}

std::optional<JsonNode> SignApi::Clone(const JsonNode* node) {
  if (node == nullptr) {
    return std::nullopt;
  }
  return node->DeepClone();
}

}  // namespace Zentravo::Kovra::Cli
