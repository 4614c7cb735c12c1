#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_node.hpp"
#include "core/runtime/time_provider.hpp"
#include "core/runtime/time_span.hpp"

namespace Zentravo::Kovra::Cli {

enum class HttpMethod { Get, Post, Put };

// Entries in the order they are sent.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;
using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// The small HTTPS client of the command line's "sign": fixed default headers, optional extra
// trust roots, JSON bodies and answers, and the polling of a signing job. The HTTP library is
// loaded when the first client is made, never on the browser host's start-up path.
class SignApi {
 public:
  // `baseAddress` is an absolute URI that every request path is resolved against; `caFile`
  // names a PEM file of extra trust roots (none: SSL_CERT_FILE; an empty path: no extra
  // roots). `timeProvider` paces and bounds the polling (the system clock by default).
  SignApi(std::string baseAddress, std::string signCode, std::optional<std::string> caFile,
          std::shared_ptr<Core::Runtime::ITimeProvider> timeProvider = nullptr);
  SignApi(const SignApi&) = delete;
  SignApi& operator=(const SignApi&) = delete;
  ~SignApi();

  // The parsed answer, nothing for an empty or blank body. SignApiException for a status
  // other than 200 and 202; HttpRequestException for transport and TLS failures;
  // OperationCanceledException for the request time-out and for cancellation.
  [[nodiscard]] std::optional<Core::Json::JsonNode> CallAsync(HttpMethod method, std::string_view path,
                                                                 const std::optional<QueryParameters>& query,
                                                                 const std::optional<Core::Json::JsonNode>& body,
                                                                 const std::optional<ExtraHeaders>& headers,
                                                                 std::stop_token cancellation);

  // The status answer once its "status" equals `wantedStatus` (ignoring case).
  [[nodiscard]] Core::Json::JsonNode PollAsync(std::string_view jobId, std::string_view wantedStatus,
                                                   Core::Runtime::TimeSpan timeout, std::stop_token cancellation);

  // A member by its exact name, else with its first letter upper-cased; nothing for a node
  // that is no object, a missing member or JSON null.
  [[nodiscard]] static const Core::Json::JsonNode* Prop(const Core::Json::JsonNode* node,
                                                            std::string_view name);
  [[nodiscard]] static std::optional<std::string> Str(const Core::Json::JsonNode* node, std::string_view name);
  [[nodiscard]] static std::optional<Core::Json::JsonNode> Clone(const Core::Json::JsonNode* node);

 private:
  class Client;
  std::unique_ptr<Client> client_;
  std::string signCode_;
  std::shared_ptr<Core::Runtime::ITimeProvider> timeProvider_;
};

}  // namespace Zentravo::Kovra::Cli
