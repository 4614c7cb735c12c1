/*
 * Pins the exact JSON text that SignRequests builds for the initiate, confirm and submit requests,
 * along with its job ids and its array lookup. Server answers are parsed into JsonNode values,
 * passed to a body builder and compared as serialised strings, so member order, escaping and
 * number spelling are all part of the contract. The inputs mix member name casing and leave
 * members out, which fixes how lookups and defaults behave. The tests share no state.
 */
#include "app/cli/server/sign_requests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/json/json_node.hpp"
#include "core/protocol/protocol_results.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Core::Json::JsonNode;
using Core::Protocol::SignatureAlgorithm;
using Core::Protocol::SignatureEntry;
using Core::Protocol::SignResult;
using ::testing::MatchesRegex;

TEST(SignRequestsTest, JobIdIsAVersion4GuidInLowerCase) {
  std::array<std::uint8_t, 16> ones{};
  // The fixed bits show up against all ones and all zeros: the seventh byte keeps its low half
  // under a 4 (FF gives 4f, 00 gives 40), and the ninth keeps its low six bits under binary 10 (FF
  // gives bf, 00 gives 80). In the third sample CD becomes 4d and 01 becomes 81.
  ones.fill(0xFF);
  EXPECT_EQ(SignRequests::FormatJobId(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(SignRequests::FormatJobId({}), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(SignRequests::FormatJobId(
                {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
            "01234567-89ab-4def-8123-456789abcdef");

  // A set drops duplicates, so its final size equals the number of calls only if no id came back
  // twice.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string id = SignRequests::NewJobId();
    EXPECT_THAT(id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20U);
}

TEST(SignRequestsTest, InitiateCopiesTheDocumentAndTheFirstZoneInMemberOrder) {
  // "Id" is found although the body asks for an id in another casing, and its value does not fit
  // in 32 bits. The document's own name is ignored in favour of the argument.
  const JsonNode document = JsonNode::Parse(R"({"userId":"u-1","Id":12345678901,"name":"ignored"})");
  // Bounds arrive in a different order from the one written out, and "extra" is dropped. Values
  // keep their source spelling: 12.50 and 1e2 are not normalised, and the string "20" stays a
  // string.
  const JsonNode zone =
      JsonNode::Parse(R"({"PageNumber":3,"bounds":{"height":40,"width":1e2,"y":"20","x":12.50,"extra":true}})");
  const JsonNode body =
      SignRequests::InitiateBody("job-1", "c\"ode", {"TUlJ", "QUJD"}, &document, "Contrato <final>", &zone);
  EXPECT_EQ(body.ToJsonString(),
            R"({"jobId":"job-1","provider":2,"signCode":"c\u0022ode","certificateChainBase64":["TUlJ","QUJD"],)"
            R"("documents":[{"documentId":12345678901,"name":"Contrato \u003Cfinal\u003E","type":"application/pdf",)"
            R"("userId":"u-1","formField":{"x":12.50,"y":"20","width":1e2,"height":40,"pageNumber":3}}]})");
}

TEST(SignRequestsTest, InitiateWritesNullForWhatTheServerLeftOut) {
  const JsonNode document = JsonNode::Parse(R"({"id":null})");
  // Bounds that are an array rather than an object count as having no members, so the four
  // measures become null instead of raising an error.
  const JsonNode zone = JsonNode::Parse(R"({"bounds":[1,2]})");
  EXPECT_EQ(SignRequests::InitiateBody("j", "c", {"TUlJ"}, &document, "", &zone).ToJsonString(),
            R"({"jobId":"j","provider":2,"signCode":"c","certificateChainBase64":["TUlJ"],"documents":[{"documentId":)"
            R"(null,"name":"","type":"application/pdf","userId":null,"formField":{"x":null,"y":null,"width":null,)"
            R"("height":null,"pageNumber":null}}]})");
}

TEST(SignRequestsTest, ConfirmListsTheSignaturesInOrder) {
  // "h2" stands before "h1" on purpose: sorting by id would change the output.
  const SignResult result(SignatureAlgorithm::Default(), {SignatureEntry("h2", "AAA="), SignatureEntry("h1", "BBB=")});
  EXPECT_EQ(SignRequests::ConfirmBody("abc", JsonNode::String("Ana"), result).ToJsonString(),
            R"({"signCode":"abc","signatureName":"Ana","clientSignatures":[{"uniqueId":"h2","signatureBase64":"AAA="},)"
            R"({"uniqueId":"h1","signatureBase64":"BBB="}]})");
  // The signature name may be any JSON value and is embedded as it is, while an absent one is
  // written as null. Only a prefix is compared, so the length must change together with the
  // expected text.
  EXPECT_EQ(SignRequests::ConfirmBody("abc", JsonNode::Parse(R"({"a":[1]})"), result).ToJsonString().substr(0, 48),
            R"({"signCode":"abc","signatureName":{"a":[1]},"cli)");
  EXPECT_EQ(SignRequests::ConfirmBody("abc", std::nullopt, result).ToJsonString().substr(0, 39),
            R"({"signCode":"abc","signatureName":null,)");
}

TEST(SignRequestsTest, SubmitCopiesEveryZoneAndTheSignaturesUrl) {
  const JsonNode recipient = JsonNode::Parse(R"({"Id":7,"signatureType":"Qualified","code":"x"})");
  // The zones cover the cases for "value": null and missing both become an empty string, whereas 5
  // and an object pass through unchanged. Other missing members become null, and "other" is not
  // copied.
  const JsonNode zones =
      JsonNode::Parse(R"([{"id":1,"formFieldType":"Signature","name":"z1","value":null,"isInitialField":false,)"
                      R"("signatureType":2,"pageNumber":1,"bounds":{"x":1},"zoomValue":1.0,"other":0},)"
                      R"({"id":2},)"
                      R"({"id":3,"Value":5},)"
                      R"({"id":4,"value":{"text":"t"}}])");
  const JsonNode finalStatus = JsonNode::Parse(R"({"SignaturesUrl":["https://s/1"]})");
  EXPECT_EQ(
      SignRequests::SubmitBody(&recipient, zones.Items(), &finalStatus).ToJsonString(),
      R"({"currentDocumentRecipientId":7,"allDocumentRecipient":[{"id":7,"signatureType":"Qualified"}],)"
      R"("documentRecipientFieldUpdateProperties":[)"
      R"({"id":1,"formFieldType":"Signature","name":"z1","value":"","isInitialField":false,"signatureType":2,)"
      R"("pageNumber":1,"bounds":{"x":1},"zoomValue":1.0},)"
      R"({"id":2,"formFieldType":null,"name":null,"value":"","isInitialField":null,"signatureType":null,)"
      R"("pageNumber":null,"bounds":null,"zoomValue":null},)"
      R"({"id":3,"formFieldType":null,"name":null,"value":5,"isInitialField":null,"signatureType":null,)"
      R"("pageNumber":null,"bounds":null,"zoomValue":null},)"
      R"({"id":4,"formFieldType":null,"name":null,"value":{"text":"t"},"isInitialField":null,"signatureType":null,)"
      R"("pageNumber":null,"bounds":null,"zoomValue":null}],)"
      R"("cmdSignaturesUrl":["https://s/1"]})");
}

TEST(SignRequestsTest, SubmitSendsAnEmptyListWhenTheSealGaveNoSignaturesUrl) {
  const JsonNode recipient = JsonNode::Parse(R"({"id":"r"})");
  const std::vector<JsonNode> zones{JsonNode::Parse(R"({"id":1})")};
  // Cutting from the member name to the end works because cmdSignaturesUrl is written last; a
  // member added after it would appear in these expectations.
  const auto urls = [&](const char* status) {
    const JsonNode node = JsonNode::Parse(status);
    const std::string json = SignRequests::SubmitBody(&recipient, zones, &node).ToJsonString();
    return json.substr(json.find("\"cmdSignaturesUrl\""));
  };
  EXPECT_EQ(urls("{}"), R"("cmdSignaturesUrl":[]})");
  EXPECT_EQ(urls(R"({"signaturesUrl":null})"), R"("cmdSignaturesUrl":[]})");
  // A lone string is forwarded as a string and not wrapped in a list; only a missing or null value
  // turns into the empty list.
  EXPECT_EQ(urls(R"({"signaturesUrl":"https://s"})"), R"("cmdSignaturesUrl":"https://s"})");
}

TEST(SignRequestsTest, ArrayMemberIsEmptyForAnythingButAnArray) {
  const JsonNode node = JsonNode::Parse(R"({"a":[1,2],"b":{},"c":null,"D":[3]})");
  EXPECT_EQ(SignRequests::ArrayMember(&node, "a").size(), 2U);
  EXPECT_TRUE(SignRequests::ArrayMember(&node, "b").empty());
  EXPECT_TRUE(SignRequests::ArrayMember(&node, "c").empty());
  EXPECT_TRUE(SignRequests::ArrayMember(&node, "x").empty());
  // The lookup ignores case: "d" finds "D".
  EXPECT_EQ(SignRequests::ArrayMember(&node, "d").size(), 1U);
  EXPECT_TRUE(SignRequests::ArrayMember(nullptr, "a").empty());
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
