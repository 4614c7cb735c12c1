#include "app/cli/server/sign_api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/server/http_client.hpp"
#include "app/cli/server/sign_api_exception.hpp"
#include "app/cli/server/trust_roots.hpp"
#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/app/scoped_environment.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/tls_test_pki.hpp"
#include "tests/fixtures/tls_test_server.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Json::JsonNode;
using Core::Runtime::CryptographicException;
using Core::Runtime::FileNotFoundException;
using Core::Runtime::HttpRequestException;
using Core::Runtime::IOException;
using Core::Runtime::ManualTimeProvider;
using Core::Runtime::OperationCanceledException;
using Core::Runtime::UriFormatException;
using Testing::ScopedEnvironment;
using Tests::Fixtures::ScriptedResponse;
using Tests::Fixtures::SharedTlsTestPki;
using Tests::Fixtures::TempDir;
using Tests::Fixtures::TlsTestServer;
using Tests::Fixtures::ToPem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

std::string WriteFile(const TempDir& directory, const std::string& name, const std::string& contents) {
  const auto path = directory.Path() / name;
  std::ofstream(path, std::ios::binary) << contents;
  return path.string();
}

class SignApiTest : public ::testing::Test {
 protected:
  SignApiTest()
      : server_(SharedTlsTestPki().Server.get(), SharedTlsTestPki().ServerKey.get()),
        caFile_(WriteFile(directory_, "ca.pem", ToPem(SharedTlsTestPki().Ca.get()))),
        noEnvironmentRoots_("SSL_CERT_FILE", std::nullopt) {}

  SignApi MakeApi(std::shared_ptr<ManualTimeProvider> clock = nullptr) {
    return SignApi(server_.BaseAddress(), "code 1", caFile_, std::move(clock));
  }

  // One GET answered with `response`.
  std::optional<JsonNode> Answer(ScriptedResponse response, std::string path = "/api/Sign/document") {
    server_.Enqueue(std::move(response));
    return MakeApi().CallAsync(HttpMethod::Get, path, QueryParameters{{"signCode", "c"}}, std::nullopt,
                               std::nullopt, {});
  }

  std::string FailureOf(ScriptedResponse response, HttpMethod method = HttpMethod::Get,
                        std::string path = "/api/Sign/document") {
    server_.Enqueue(std::move(response));
    try {
      (void)MakeApi().CallAsync(method, path, QueryParameters{{"signCode", "c"}}, std::nullopt, std::nullopt, {});
    } catch (const SignApiException& error) {
      return error.Message();
    }
    ADD_FAILURE() << "no SignApiException";
    return {};
  }

  TempDir directory_;
  TlsTestServer server_;
  std::string caFile_;
  ScopedEnvironment noEnvironmentRoots_;
};

TEST_F(SignApiTest, EscapesTheQueryInOrderAndAddsNoQuestionMarkForAnEmptyOne) {
  auto api = MakeApi();
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  (void)api.CallAsync(HttpMethod::Get, "/api/Sign/document",
                      QueryParameters{{"signCode", "a b"}, {"documentId", "42"}}, std::nullopt, std::nullopt, {});
  (void)api.CallAsync(HttpMethod::Get, "/api/Sign/document", QueryParameters{}, std::nullopt, std::nullopt, {});
  (void)api.CallAsync(HttpMethod::Get, "/x", QueryParameters{{"k=&+", "\xC3\xA9/~-._"}}, std::nullopt, std::nullopt,
                      {});
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].Target, "/api/Sign/document?signCode=a%20b&documentId=42");
  EXPECT_EQ(requests[1].Target, "/api/Sign/document");
  EXPECT_EQ(requests[2].Target, "/x?k%3D%26%2B=%C3%A9%2F~-._");
}

TEST_F(SignApiTest, ResolvesPathsAgainstTheBaseAddress) {
  SignApi api(server_.BaseAddress() + "/base/dir/", "c", caFile_);
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  (void)api.CallAsync(HttpMethod::Get, "/api/Sign/x", std::nullopt, std::nullopt, std::nullopt, {});
  (void)api.CallAsync(HttpMethod::Get, "../other/./y", std::nullopt, std::nullopt, std::nullopt, {});
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].Target, "/api/Sign/x");
  EXPECT_EQ(requests[1].Target, "/base/other/y");
  EXPECT_THROW(SignApi("no absolute uri", "c", caFile_), UriFormatException);
}

TEST_F(SignApiTest, SendsTheDefaultHeadersInOrderThenTheExtraOnes) {
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  (void)MakeApi().CallAsync(HttpMethod::Post, "/api/Sign/confirm", std::nullopt, JsonNode::Object(),
                            ExtraHeaders{{"x-signingJobId", "job-1"}, {"X-Second", "2"}}, {});
  const auto request = server_.Requests().at(0);
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& header : request.Headers) {
    if (header.first.starts_with("X-") || header.first.starts_with("x-") || header.first == "User-Agent") {
      ours.push_back(header);
    }
  }
  const std::string userAgent = "zentravo-kovra/" + Core::Protocol::KovraProtocol::Version() + " (cli)";
  EXPECT_EQ(userAgent, "zentravo-kovra/1.0.0 (cli)");
  EXPECT_THAT(ours, ElementsAre(std::pair<std::string, std::string>{"X-Sign-Session", "1"},
                                std::pair<std::string, std::string>{"X-Language", "1"},
                                std::pair<std::string, std::string>{"X-TimeZone-OffSet", "0"},
                                std::pair<std::string, std::string>{"X-TimeZone", "UTC"},
                                std::pair<std::string, std::string>{"User-Agent", userAgent},
                                std::pair<std::string, std::string>{"x-signingJobId", "job-1"},
                                std::pair<std::string, std::string>{"X-Second", "2"}));
  EXPECT_EQ(request.Header("Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(request.Header("Expect"), std::nullopt);
}

TEST_F(SignApiTest, RefusesAHeaderValueWithALineBreak) {
  EXPECT_THROW((void)MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt,
                                         ExtraHeaders{{"x-signingJobId", "a\r\nX-Injected: 1"}}, {}),
               Core::Runtime::ArgumentException);
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

TEST_F(SignApiTest, SendsBodiesAsCompactCautiousJson) {
  auto api = MakeApi();
  JsonNode body = JsonNode::Object();
  body.Set("name", JsonNode::String("\xC3\xA9<&'"));
  body.Set("n", JsonNode::Number("1e3"));
  server_.Enqueue(ScriptedResponse::Json(200, ""));
  server_.Enqueue(ScriptedResponse::Json(200, ""));
  (void)api.CallAsync(HttpMethod::Put, "/api/Sign/document/submit", std::nullopt, body, std::nullopt, {});
  (void)api.CallAsync(HttpMethod::Post, "/api/Sign/empty", std::nullopt, std::nullopt, std::nullopt, {});
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].Method, "PUT");
  EXPECT_EQ(requests[0].Body, R"({"name":"\u00E9\u003C\u0026\u0027","n":1e3})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(requests[1].Method, "POST");
  EXPECT_EQ(requests[1].Body, "");
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
  EXPECT_EQ(requests[1].Header("Content-Type"), std::nullopt);
}

TEST_F(SignApiTest, ReadsSuccessfulAnswers) {
  EXPECT_EQ(Answer(ScriptedResponse::Json(200, "")), std::nullopt);
  EXPECT_EQ(Answer(ScriptedResponse::Json(200, " \r\n\t")), std::nullopt);
  EXPECT_EQ(Answer(ScriptedResponse::Json(202, R"({"jobId":"j","n":12.50})")),
            JsonNode::Parse(R"({"jobId":"j","n":12.50})"));

  ScriptedResponse gzipped = ScriptedResponse::Json(200, R"({"status":"Completed"})");
  gzipped.ContentEncoding = ScriptedResponse::Encoding::Gzip;
  EXPECT_EQ(Answer(gzipped), JsonNode::Parse(R"({"status":"Completed"})"));

  ScriptedResponse withBom;
  withBom.Body = "\xEF\xBB\xBF{\"a\":\"\xC3\xBC\"}";  // no content type: the mark decides
  EXPECT_EQ(Answer(withBom), JsonNode::Parse("{\"a\":\"\xC3\xBC\"}"));

  ScriptedResponse latin1;
  latin1.Headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
  latin1.Body = "{\"a\":\"\xFC\"}";
  EXPECT_EQ(Answer(latin1), JsonNode::Parse("{\"a\":\"\xC3\xBC\"}"));

  ScriptedResponse utf16;
  utf16.Headers = {{"Content-Type", "application/json; charset=utf-16"}};
  utf16.Body = std::string("[\0\x31\0]\0", 6);
  EXPECT_EQ(Answer(utf16), JsonNode::Parse("[1]"));
}

TEST_F(SignApiTest, GivesTextThatIsNoJsonAsAStringOfItsFirst500Characters) {
  EXPECT_EQ(Answer(ScriptedResponse::Json(200, "<html>ok</html>")), JsonNode::String("<html>ok</html>"));

  // 499 ASCII characters and then a character of two UTF-16 units: the pair would straddle the
  // limit, so it is left out whole; a three-byte character counts one.
  const std::string grinning = "\xF0\x9F\x98\x80";
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(Answer(ScriptedResponse::Json(200, std::string(499, 'a') + grinning + "tail")),
            JsonNode::String(std::string(499, 'a')));
  EXPECT_EQ(Answer(ScriptedResponse::Json(200, "<" + std::string(498, 'b') + euro + "tail")),
            JsonNode::String("<" + std::string(498, 'b') + euro));
}

TEST_F(SignApiTest, ReportsOtherStatusesWithMethodPathCodeAndAnswer) {
  EXPECT_EQ(FailureOf(ScriptedResponse::Json(404, R"({"error":"x"})")),
            R"(GET /api/Sign/document -> HTTP 404: {"error":"x"})");
  EXPECT_EQ(FailureOf(ScriptedResponse::Json(201, "{}"), HttpMethod::Post, "/api/Sign/initiate"),
            "POST /api/Sign/initiate -> HTTP 201: {}");
  EXPECT_EQ(FailureOf(ScriptedResponse::Json(204, ""), HttpMethod::Put, "/p"), "PUT /p -> HTTP 204: ");

  const std::string big = R"({"error":")" + std::string(1990, 'e') + R"("})";
  ASSERT_EQ(big.size(), 2002U);
  EXPECT_EQ(FailureOf(ScriptedResponse::Json(500, big)), "GET /api/Sign/document -> HTTP 500: " + big.substr(0, 800));

  // A proxy's page: a JSON string of its first 500 characters, whose escaping ("<" is six
  // characters) makes it longer than 800, so it is cut.
  ScriptedResponse proxy;
  proxy.Status = 502;
  proxy.Headers = {{"Content-Type", "text/html"}};
  proxy.Body = std::string(300, '<') + std::string(300, 'p');
  std::string expected = "\"";
  for (int i = 0; i < 300; ++i) {
    expected += "\\u003C";
  }
  expected += std::string(200, 'p') + "\"";
  EXPECT_EQ(FailureOf(proxy), "GET /api/Sign/document -> HTTP 502: " + expected.substr(0, 800));
}

TEST_F(SignApiTest, CutsAnErrorAnswerAsItsWholeCompactTextWouldBeCut) {
  // The cut falls inside the escape of a character beyond U+FFFF (its surrogate pair, twelve
  // characters), between the pair's halves, just after a backslash, and deep in an answer of a
  // million "<": the message always ends with the first 800 characters of the whole compact
  // text.
  std::string grinning;
  for (int i = 0; i < 100; ++i) {
    grinning += "\xF0\x9F\x98\x80";
  }
  struct Case {
    std::string body;
    std::string ending;  // of the message
  };
  const std::vector<Case> cases{
      {R"({"a":")" + grinning + R"("})", R"(\uD83D\uDE00\u)"},
      {R"({"abcdefghi":")" + grinning + R"("})", R"(\uDE00\uD83D)"},
      {R"({"abcdefgh":")" + grinning + R"("})", R"(\uDE00\uD83D\)"},
      {R"({"<n\u00e9>":[1e3,12.50,true,null,")" + std::string(std::size_t{1} << 20U, '<') + R"(&"],"b":{}})",
       R"(\u003C\u003)"},
  };
  for (const auto& [body, ending] : cases) {
    SCOPED_TRACE(body.substr(0, 20));
    const std::string whole = JsonNode::Parse(body).ToJsonString();
    ASSERT_GT(whole.size(), 800U);
    const std::string message = FailureOf(ScriptedResponse::Json(500, body));
    EXPECT_EQ(message, "GET /api/Sign/document -> HTTP 500: " + whole.substr(0, 800));
    EXPECT_THAT(message, ::testing::EndsWith(ending));
  }
}

TEST_F(SignApiTest, FailsWithARequestErrorWhenNobodyListens) {
  Core::Runtime::UniqueFd probe(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Bound but not listening: connections to it are refused.
  SignApi api("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "c", caFile_);
  EXPECT_THROW((void)api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
               HttpRequestException);
}

TEST_F(SignApiTest, CancellationEndsARequestInFlight) {
  ScriptedResponse hold;
  hold.Hold = true;
  server_.Enqueue(hold);
  auto api = MakeApi();
  std::stop_source cancel;
  auto call = std::async(std::launch::async, [&] {
    return api.CallAsync(HttpMethod::Get, "/slow", std::nullopt, std::nullopt, std::nullopt, cancel.get_token());
  });
  server_.WaitForRequests(1);
  cancel.request_stop();
  EXPECT_THROW(call.get(), OperationCanceledException);
  EXPECT_THROW((void)api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt,
                                   cancel.get_token()),
               OperationCanceledException);
  EXPECT_EQ(server_.Requests().size(), 1U);
}

TEST_F(SignApiTest, ARequestBeyondItsTimeOutEndsAsCancelled) {
  // The client's own time-out, shortened: the server never answers, so only it can end the call.
  ScriptedResponse hold;
  hold.Hold = true;
  server_.Enqueue(hold);
  HttpClient client(server_.BaseAddress(), {}, std::chrono::milliseconds(300), LoadTrustRoots(caFile_));
  try {
    (void)client.Send("GET", "/slow", std::nullopt, {}, {});
    FAIL() << "no time-out";
  } catch (const OperationCanceledException& error) {
    EXPECT_EQ(error.Message(), "The request timed out after 0.3 seconds.");
  }
}

// --- bounded answers ---

// What the client ends a request with instead of holding an answer past its bounds.
std::string TransportFailureOf(SignApi& api) {
  try {
    (void)api.CallAsync(HttpMethod::Get, "/api/Sign/document", std::nullopt, std::nullopt, std::nullopt, {});
  } catch (const HttpRequestException& error) {
    return error.Message();
  }
  return "(no transport failure)";
}

constexpr std::size_t MiB = std::size_t{1} << 20U;

TEST_F(SignApiTest, ABodyPastSixteenMebibytesEndsTheRequestHoweverItArrives) {
  using Encoding = ScriptedResponse::Encoding;
  const std::string limit = "The response body is larger than the limit of 16 MiB (16777216 bytes).";
  ScriptedResponse endless;
  endless.Headers = {{"Content-Type", "application/json"}};
  endless.Endless = true;
  ScriptedResponse oneByteTooMany = ScriptedResponse::Json(200, std::string(16 * MiB + 1, ' '));
  const std::vector<std::pair<std::string, ScriptedResponse>> cases{
      // 64 KiB on the wire each.
      {"gzip bomb", ScriptedResponse::Bomb(Encoding::Gzip, 64 * MiB)},
      {"deflate bomb", ScriptedResponse::Bomb(Encoding::Deflate, 64 * MiB)},
      {"endless chunked body", endless},
      {"one byte more than the limit", oneByteTooMany},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    server_.Enqueue(response);
    auto api = MakeApi();
    EXPECT_EQ(TransportFailureOf(api), limit);
  }
  EXPECT_EQ(server_.Requests().size(), cases.size());
}

TEST_F(SignApiTest, ABodyOfExactlyTheLimitIsStillAnAnswer) {
  server_.Enqueue(ScriptedResponse::Bomb(ScriptedResponse::Encoding::Gzip, 16 * MiB));
  EXPECT_EQ(MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}), std::nullopt);

  // A real answer, large for this server, in one of its compressions.
  std::string hashes;
  for (int i = 0; i < 2000; ++i) {
    hashes += (i == 0 ? "" : ",") + std::string(R"({"uniqueId":"h)") + std::to_string(i) +
              R"(","digestInfoBase64":"MDEwDQYJYIZIAWUDBAIBBQAEIA=="})";
  }
  ScriptedResponse large = ScriptedResponse::Json(200, R"({"status":"AwaitingClientSignature","hashesToSign":[)" +
                                                           hashes + "]}");
  large.ContentEncoding = ScriptedResponse::Encoding::Deflate;
  server_.Enqueue(large);
  const auto answer = MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Find("hashesToSign")->Items().size(), 2000U);
}

TEST_F(SignApiTest, AnAnswerOfMoreThanAHundredThousandValuesEndsTheRequestNamingTheLimit) {
  const std::string limit = "The response body holds more JSON values than the limit of 100000.";
  // Valid JSON just under the body's limit, some 16 KiB on the wire: millions of values that
  // the client would otherwise hold at many times their size.
  const auto underTheBodyLimit = [](const std::string& item) { return (16 * MiB - 1) / (item.size() + 1); };
  ScriptedResponse failed = ScriptedResponse::JsonArray("0", 100000);  // one value too many
  failed.Status = 500;  // read before the status counts
  const std::vector<std::pair<std::string, ScriptedResponse>> cases{
      {"[0,0,...]", ScriptedResponse::JsonArray("0", underTheBodyLimit("0"))},
      {"[{},{},...]", ScriptedResponse::JsonArray("{}", underTheBodyLimit("{}"))},
      {"{\"a\":[0,0,...]} in deflate",
       [] {
         ScriptedResponse nested = ScriptedResponse::JsonArray("0", 200000, ScriptedResponse::Encoding::Deflate);
         nested.Body = R"({"a":)" + nested.Body + "}";
         return nested;
       }()},
      {"the array and 100,000 items, for an error status", failed},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    server_.Enqueue(response);
    auto api = MakeApi();
    EXPECT_EQ(TransportFailureOf(api), limit);
  }

  // The array and 99,999 items: exactly the limit, still an answer.
  server_.Enqueue(ScriptedResponse::JsonArray("0", 99999));
  const auto answer = MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Items().size(), 99999U);
}

TEST_F(SignApiTest, AnAnswerWhoseTextPassesTheLimitOnceDecodedEndsTheRequestNamingIt) {
  const std::string limit = "The response text is larger than the limit of 16 MiB (16777216 bytes) once decoded.";
  const auto answer = [](std::string body, std::string contentType) {
    ScriptedResponse response = ScriptedResponse::Json(200, std::move(body));
    response.Headers = {{"Content-Type", std::move(contentType)}};
    response.ContentEncoding = ScriptedResponse::Encoding::Gzip;
    return response;
  };
  const std::string latin1 = "application/json; charset=ISO-8859-1";
  // A JSON string of U+4E00 in UTF-16 BE after its byte-order mark: two bytes, three in UTF-8.
  std::string utf16 = "\xFE\xFF";
  utf16 += std::string("\0\"", 2);
  for (std::size_t i = 0; i < 6 * MiB; ++i) {
    utf16 += "\x4E";
    utf16 += '\0';
  }
  utf16 += std::string("\0\"", 2);
  ScriptedResponse failed = answer('"' + std::string(8 * MiB, '\xE9') + '"', latin1);
  failed.Status = 500;  // decoded before the status counts
  // Bodies well within their own limit, whose text grows as it is decoded.
  const std::vector<std::pair<std::string, ScriptedResponse>> cases{
      {"ISO-8859-1, 2 bytes each: 16 MiB and 2", answer('"' + std::string(8 * MiB, '\xE9') + '"', latin1)},
      {"bytes replaced by U+FFFD, 3 bytes each", answer('"' + std::string(6 * MiB, '\xFF') + '"', "application/json")},
      {"UTF-16 by its mark, 3 bytes for 2", answer(utf16, "application/json")},
      {"for an error status too", failed},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    server_.Enqueue(response);
    auto api = MakeApi();
    EXPECT_EQ(TransportFailureOf(api), limit);
  }

  // Exactly the limit once decoded: still an answer.
  server_.Enqueue(answer('"' + std::string(8 * MiB - 1, '\xE9') + '"', latin1));
  const auto exact = MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->GetString(), [] {
    std::string text;
    for (std::size_t i = 0; i < 8 * MiB - 1; ++i) {
      text += "\xC3\xA9";
    }
    return text;
  }());
}

TEST_F(SignApiTest, OverlongHeadersEndTheRequestNamingTheirLimit) {
  struct Case {
    std::string Name;
    Tests::Fixtures::HttpHeaderList Headers;
    std::string Message;
  };
  Tests::Fixtures::HttpHeaderList many;
  for (int i = 0; i < 5000; ++i) {
    many.emplace_back("X-Many-" + std::to_string(i), std::string(40, 'm'));
  }
  const std::vector<Case> cases{
      {"one huge header", {{"X-Huge", std::string(MiB, 'h')}},
       "A response header line is longer than the limit of 100 KiB (102400 bytes)."},
      {"many headers", many, "The response headers are larger than the limit of 256 KiB (262144 bytes)."},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.Name);
    ScriptedResponse response = ScriptedResponse::Json(200, "{}");
    response.Headers.insert(response.Headers.end(), failure.Headers.begin(), failure.Headers.end());
    server_.Enqueue(response);
    auto api = MakeApi();
    EXPECT_EQ(TransportFailureOf(api), failure.Message);
  }

  // Long, but within both limits.
  ScriptedResponse longHeader = ScriptedResponse::Json(200, R"({"ok":true})");
  longHeader.Headers.emplace_back("X-Long", std::string(90 * 1024, 'l'));
  server_.Enqueue(longHeader);
  EXPECT_EQ(MakeApi().CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
            JsonNode::Parse(R"({"ok":true})"));
}

// --- trust roots ---

TEST_F(SignApiTest, TrustsARootNamedBySslCertFileWhenNoFileIsGiven) {
  const ScopedEnvironment roots("SSL_CERT_FILE", caFile_);
  server_.Enqueue(ScriptedResponse::Json(200, R"({"ok":true})"));
  SignApi api(server_.BaseAddress(), "c", std::nullopt);
  EXPECT_EQ(api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
            JsonNode::Parse(R"({"ok":true})"));
}

TEST_F(SignApiTest, RefusesTheServerWithoutExtraRoots) {
  const ScopedEnvironment roots("SSL_CERT_FILE", caFile_);
  // An empty path given explicitly means no extra roots, whatever the environment says.
  SignApi explicitNone(server_.BaseAddress(), "c", std::string());
  EXPECT_THROW((void)explicitNone.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
               HttpRequestException);
  // A file without certificates installs the check with no anchors at all.
  SignApi emptyFile(server_.BaseAddress(), "c", WriteFile(directory_, "empty.pem", ""));
  EXPECT_THROW((void)emptyFile.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
               HttpRequestException);
  EXPECT_TRUE(server_.WaitForFailedHandshakes(2));
  EXPECT_THAT(server_.Requests(), IsEmpty());
  EXPECT_EQ(server_.FailedHandshakes(), 2U);
}

TEST_F(SignApiTest, RefusesAServerWhoseCertificateNamesAnotherHostEvenUnderATrustedRoot) {
  TlsTestServer wrongHost(SharedTlsTestPki().WrongHost.get(), SharedTlsTestPki().ServerKey.get());
  SignApi api(wrongHost.BaseAddress(), "c", caFile_);
  try {
    (void)api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {});
    FAIL() << "accepted";
  } catch (const HttpRequestException& error) {
    EXPECT_THAT(error.Message(), HasSubstr("SSL"));
  }
  EXPECT_THAT(wrongHost.Requests(), IsEmpty());
}

TEST_F(SignApiTest, BuildsTheChainThroughPresentedIntermediatesAndStillChecksTheLeaf) {
  const auto& pki = SharedTlsTestPki();
  const auto intermediateKey = Tests::Fixtures::MakeEcKey();
  const auto intermediate = Tests::Fixtures::IssueIntermediateCa(pki.Ca.get(), pki.CaKey.get(), intermediateKey.get());
  const auto leaf = Tests::Fixtures::IssueServerCertificate(intermediate.get(), intermediateKey.get(),
                                                            pki.ServerKey.get(), "IP:127.0.0.1");
  TlsTestServer chained(leaf.get(), pki.ServerKey.get(), {intermediate.get()});
  chained.Enqueue(ScriptedResponse::Json(200, "{}"));
  SignApi api(chained.BaseAddress(), "c", caFile_);
  EXPECT_EQ(api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}), JsonNode::Object());

  // Chain errors alone, but the rebuilt chain fails too: the leaf has expired.
  Tests::Fixtures::CertificateSpec expiredSpec;
  expiredSpec.NotBefore = std::chrono::system_clock::now() - std::chrono::hours(48);
  expiredSpec.NotAfter = std::chrono::system_clock::now() - std::chrono::hours(24);
  const auto expired = Tests::Fixtures::IssueServerCertificate(pki.Ca.get(), pki.CaKey.get(), pki.ServerKey.get(),
                                                               "IP:127.0.0.1", expiredSpec);
  TlsTestServer stale(expired.get(), pki.ServerKey.get());
  SignApi staleApi(stale.BaseAddress(), "c", caFile_);
  EXPECT_THROW((void)staleApi.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
               HttpRequestException);
  EXPECT_THAT(stale.Requests(), IsEmpty());
}

TEST(LoadTrustRootsTest, ReadsCertificateBlocksOnlyAndReportsBadFiles) {
  TempDir directory;
  const std::string ca = ToPem(SharedTlsTestPki().Ca.get());
  const std::string other = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const auto roots = LoadTrustRoots(WriteFile(directory, "mixed.pem", "leading text\n" + other + ca + ca));
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(roots->size(), 2U);

  EXPECT_EQ(LoadTrustRoots(WriteFile(directory, "none.pem", "no blocks here\n"))->size(), 0U);
  EXPECT_EQ(LoadTrustRoots(std::string()), std::nullopt);
  {
    const ScopedEnvironment unset("SSL_CERT_FILE", std::nullopt);
    EXPECT_EQ(LoadTrustRoots(std::nullopt), std::nullopt);
  }
  {
    const ScopedEnvironment empty("SSL_CERT_FILE", std::string());
    EXPECT_EQ(LoadTrustRoots(std::nullopt), std::nullopt);
  }
  EXPECT_THROW((void)LoadTrustRoots((directory.Path() / "missing.pem").string()), FileNotFoundException);
  const std::string garbage = "-----BEGIN CERTIFICATE-----\nAAAAAAAA\n-----END CERTIFICATE-----\n";
  EXPECT_THROW((void)LoadTrustRoots(WriteFile(directory, "bad.pem", garbage)), CryptographicException);
}

TEST(LoadTrustRootsTest, PassesOverOtherBlocksWithoutDecodingThem) {
  TempDir directory;
  const std::string ca = ToPem(SharedTlsTestPki().Ca.get());
  // Neither is base64: a certificate block like them would be malformed.
  const std::string key = "-----BEGIN PRIVATE KEY-----\n!!! not base64 !!!\n-----END PRIVATE KEY-----\n";
  const std::string parameters = "-----BEGIN EC PARAMETERS-----\r\n@@\r\n-----END EC PARAMETERS-----\r\n";
  const auto roots = LoadTrustRoots(WriteFile(directory, "key-first.pem", key + parameters + ca));
  ASSERT_TRUE(roots.has_value());
  ASSERT_EQ(roots->size(), 1U);
  EXPECT_EQ(X509_cmp(roots->front().get(), SharedTlsTestPki().Ca.get()), 0);

  // A block that never ends is still malformed, whatever its label.
  EXPECT_THROW((void)LoadTrustRoots(WriteFile(directory, "open.pem", ca + "-----BEGIN PRIVATE KEY-----\nAAAA\n")),
               CryptographicException);
}

TEST(LoadTrustRootsTest, RefusesFilesPastTheLimitAndDirectoriesAsReadFailures) {
  TempDir directory;
  // Sparse: one byte over the limit costs no disk and, refused by its size, no memory.
  const std::string oversized = (directory.Path() / "huge.pem").string();
  std::ofstream(oversized, std::ios::binary).close();
  std::filesystem::resize_file(oversized, std::size_t{16} * 1024 * 1024 + 1);
  const std::string folder = (directory.Path() / "folder.pem").string();
  std::filesystem::create_directory(folder);

  const struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {oversized, "The trust-root file '" + oversized + "' is larger than the limit of 16 MiB (16777216 bytes)."},
      {folder, "Cannot read the file '" + folder + "'."},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    try {
      (void)LoadTrustRoots(path);
      ADD_FAILURE() << "no failure";
    } catch (const IOException& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

TEST_F(SignApiTest, TrustsTheRootOfAFileThatStartsWithAMalformedKeyBlock) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\n!!! not base64 !!!\n-----END PRIVATE KEY-----\n";
  SignApi api(server_.BaseAddress(), "c",
              WriteFile(directory_, "with-key.pem", key + ToPem(SharedTlsTestPki().Ca.get())));
  server_.Enqueue(ScriptedResponse::Json(200, R"({"ok":true})"));
  EXPECT_EQ(api.CallAsync(HttpMethod::Get, "/x", std::nullopt, std::nullopt, std::nullopt, {}),
            JsonNode::Parse(R"({"ok":true})"));
}

// --- polling ---

class SignApiPollTest : public SignApiTest {
 protected:
  std::shared_ptr<ManualTimeProvider> clock_ = std::make_shared<ManualTimeProvider>();
};

TEST_F(SignApiPollTest, FailsBeforeAnyRequestWithoutTime) {
  auto api = MakeApi(clock_);
  for (const auto timeout : {Core::Runtime::TimeSpan::zero(), Core::Runtime::TimeSpan(-5s)}) {
    try {
      (void)api.PollAsync("job", "Completed", timeout, {});
      FAIL() << "no failure";
    } catch (const SignApiException& error) {
      EXPECT_EQ(error.Message(), timeout == Core::Runtime::TimeSpan::zero()
                                     ? "o job não chegou a 'Completed' em 0s (último estado: )"
                                     : "o job não chegou a 'Completed' em -5s (último estado: )");
    }
  }
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

TEST_F(SignApiPollTest, StopsAtOnceWhenTheJobFailedInAnyCase) {
  server_.Enqueue(ScriptedResponse::Json(200, R"({"Status":"FAILED","error":"boom","errorCode":42})"));
  try {
    (void)MakeApi(clock_).PollAsync("job/1", "Completed", 60s, {});
    FAIL() << "no failure";
  } catch (const SignApiException& error) {
    EXPECT_EQ(error.Message(), "o job falhou: error=boom errorCode=42");
  }
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Target, "/api/Sign/status/job%2F1?signCode=code%201");
}

TEST_F(SignApiPollTest, WaitsBetweenRequestsUntilTheWantedStatus) {
  server_.Enqueue(ScriptedResponse::Json(200, R"({"other":1})"));
  server_.Enqueue(ScriptedResponse::Json(200, ""));
  server_.Enqueue(ScriptedResponse::Json(200, R"({"status":"awaitingclientsignature","n":3})"));
  auto api = MakeApi(clock_);
  auto poll = std::async(std::launch::async, [&] { return api.PollAsync("j", "AwaitingClientSignature", 60s, {}); });
  for (int wait = 0; wait < 2; ++wait) {
    clock_->WaitForPendingTimers(1);
    clock_->Advance(1499ms);
    EXPECT_EQ(server_.Requests().size(), static_cast<std::size_t>(wait + 1));  // still waiting
    clock_->Advance(1ms);
  }
  EXPECT_EQ(poll.get(), JsonNode::Parse(R"({"status":"awaitingclientsignature","n":3})"));
  EXPECT_EQ(server_.Requests().size(), 3U);
}

TEST_F(SignApiPollTest, KeepsPollingWithoutAStatusUntilTheDeadline) {
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  server_.Enqueue(ScriptedResponse::Json(200, R"({"status":"Signing"})"));
  auto api = MakeApi(clock_);
  auto poll = std::async(std::launch::async, [&] { return api.PollAsync("j", "Completed", 3s, {}); });
  for (int wait = 0; wait < 2; ++wait) {
    clock_->WaitForPendingTimers(1);
    clock_->Advance(1500ms);
  }
  try {
    (void)poll.get();
    FAIL() << "no failure";
  } catch (const SignApiException& error) {
    EXPECT_EQ(error.Message(), "o job não chegou a 'Completed' em 3s (último estado: Signing)");
  }
  EXPECT_EQ(server_.Requests().size(), 2U);
}

TEST_F(SignApiPollTest, CancellationEndsTheWait) {
  server_.Enqueue(ScriptedResponse::Json(200, "{}"));
  auto api = MakeApi(clock_);
  std::stop_source cancel;
  auto poll = std::async(std::launch::async, [&] { return api.PollAsync("j", "Completed", 60s, cancel.get_token()); });
  clock_->WaitForPendingTimers(1);
  cancel.request_stop();
  EXPECT_THROW((void)poll.get(), OperationCanceledException);
  EXPECT_EQ(clock_->PendingTimerCount(), 0U);
}

// --- reading answers ---

TEST(SignApiMembersTest, PropPrefersTheExactNameThenTheCapitalisedOne) {
  const JsonNode both = JsonNode::Parse(R"({"Status":"upper","status":"lower"})");
  const JsonNode upperOnly = JsonNode::Parse(R"({"Status":"upper"})");
  const JsonNode nullExact = JsonNode::Parse(R"({"status":null,"Status":"upper"})");
  EXPECT_EQ(SignApi::Str(&both, "status"), "lower");
  EXPECT_EQ(SignApi::Str(&upperOnly, "status"), "upper");
  EXPECT_EQ(SignApi::Prop(&nullExact, "status"), nullptr);  // null ends the lookup
  EXPECT_EQ(SignApi::Prop(&upperOnly, "STATUS"), nullptr);
  const JsonNode array = JsonNode::Parse("[1]");
  EXPECT_EQ(SignApi::Prop(&array, "status"), nullptr);
  EXPECT_EQ(SignApi::Prop(nullptr, "status"), nullptr);
  EXPECT_THROW((void)SignApi::Prop(&both, ""), Core::Runtime::ArgumentException);
}

TEST(SignApiMembersTest, StrWritesScalarsAsText) {
  const JsonNode node = JsonNode::Parse(
      R"({"i":7,"neg":-9223372036854775808,"big":9223372036854775808,"f":7.5,"f0":7.0,"e":1e3,)"
      R"("t":true,"b":false,"s":"x","o":{},"a":[],"n":null})");
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"i", "7"},     {"neg", "-9223372036854775808"}, {"big", "9223372036854775808"}, {"f", "7.5"},
      {"f0", "7.0"},  {"e", "1e3"},                    {"t", "true"},                  {"b", "false"},
      {"s", "x"},     {"o", std::nullopt},             {"a", std::nullopt},            {"n", std::nullopt},
      {"missing", std::nullopt}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(SignApi::Str(&node, name), expected) << name;
  }
}

TEST(SignApiMembersTest, CloneCopiesDeeply) {
  JsonNode original = JsonNode::Parse(R"({"a":[1,{"b":"c"}]})");
  auto copy = SignApi::Clone(&original);
  ASSERT_TRUE(copy.has_value());
  original.Find("a")->Items().clear();
  EXPECT_EQ(*copy, JsonNode::Parse(R"({"a":[1,{"b":"c"}]})"));
  EXPECT_EQ(SignApi::Clone(nullptr), std::nullopt);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
