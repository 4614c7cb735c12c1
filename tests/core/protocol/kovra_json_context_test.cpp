/*
 * Pins the JSON text that KovraJsonContext writes for responses and the rules by which it reads
 * requests. Reading takes two stages: ReadEnvelope parses the whole body and hands the arguments
 * on as a JsonElement, then ReadCommonArguments or ReadSignArguments turns that element into typed
 * optionals. The helpers ReadError and ArgumentsOf run these stages, so that a test can state just
 * a body and the expected message or value. Parse failures surface as JsonException, while taking
 * a value that an element cannot give is an InvalidOperationException. Many expectations are exact
 * texts with byte offsets, so a change of wording, member order or escaping in the codec shows up
 * here.
 */
#include "core/protocol/kovra_json_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/protocol/kovra_protocol.hpp"
#include "core/runtime/errors.hpp"

namespace {

using Zentravo::Kovra::Core::Protocol::CertificateEntry;
using Zentravo::Kovra::Core::Protocol::CertificateListResult;
using Zentravo::Kovra::Core::Protocol::ErrorBody;
using Zentravo::Kovra::Core::Protocol::ErrorResponse;
using Zentravo::Kovra::Core::Json::JsonElement;
using Zentravo::Kovra::Core::Json::JsonKind;
using Zentravo::Kovra::Core::Protocol::KovraJsonContext;
using Zentravo::Kovra::Core::Protocol::KovraProtocol;
using Zentravo::Kovra::Core::Protocol::SignatureAlgorithm;
using Zentravo::Kovra::Core::Protocol::SignatureEntry;
using Zentravo::Kovra::Core::Protocol::SignResult;
using Zentravo::Kovra::Core::Protocol::StatusResult;
using Zentravo::Kovra::Core::Runtime::InvalidOperationException;
using Zentravo::Kovra::Core::Runtime::JsonException;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Turns the written bytes into a string, so that they compare with a literal and a mismatch prints
// as readable JSON.
std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The JSON parse error of reading the request and then its arguments as `SignArguments`
// (empty when both pass).
std::string ReadError(std::string_view body) {
  // Only JsonException is turned into a message. An exception of another type leaves the helper
  // and fails the test that called it, so a misuse error cannot pass for a parse error.
  try {
    const auto envelope = KovraJsonContext::ReadEnvelope(body);
    // A body without "arguments" yields an Undefined element, which is not a value to read, so the
    // second stage is skipped. A null is still passed on, because the typed readers accept it.
    if (envelope && envelope->Arguments.Kind() != JsonKind::Undefined) {
      (void)KovraJsonContext::ReadSignArguments(envelope->Arguments);
    }
    return {};
  } catch (const JsonException& error) {
    // A rejected body gives the message of whichever stage failed first; errors in the arguments'
    // members appear only if the envelope itself was accepted.
    return error.Message();
  }
}

// The optional is dereferenced unchecked, so the body must be an accepted envelope and not the
// literal null. The element is returned by value and used after the temporary envelope is gone.
JsonElement ArgumentsOf(std::string_view body) { return KovraJsonContext::ReadEnvelope(body)->Arguments; }

// ---- writing --------------------------------------------------------------------------------

TEST(KovraJsonContextWriteTest, StatusMessageOfThisBuild) {
  // The version comes from KovraProtocol but is spelled out in the expected text, so raising the
  // version means changing this literal too.
  EXPECT_EQ(AsText(KovraJsonContext::Write(StatusResult(KovraProtocol::Version(), std::string(KovraProtocol::ProtocolId)))),
            "{\"version\":\"1.0.0\",\"protocol\":\"zentravo-kovra/1\"}");
}

TEST(KovraJsonContextWriteTest, OriginRefusal) {
  EXPECT_EQ(AsText(KovraJsonContext::Write(
                ErrorResponse(ErrorBody("ERR_ORIGIN_REFUSED", "The requesting origin is not allowed.")))),
            "{\"error\":{\"code\":\"ERR_ORIGIN_REFUSED\",\"message\":\"The requesting origin is not allowed.\"}}");
}

TEST(KovraJsonContextWriteTest, MessagesTravelAsPureAscii) {
  EXPECT_EQ(AsText(KovraJsonContext::Write(ErrorResponse(ErrorBody(
                "ERR_NO_PRIVATE_KEY", "The certificate's private key is not accessible: <x> & \"y\" caf\xC3\xA9")))),
            "{\"error\":{\"code\":\"ERR_NO_PRIVATE_KEY\",\"message\":\"The certificate\\u0027s private key is not "
            "accessible: \\u003Cx\\u003E \\u0026 \\u0022y\\u0022 caf\\u00E9\"}}");
}

TEST(KovraJsonContextWriteTest, CertificateLists) {
  // An empty list is still written as an array; the member is neither dropped nor set to null.
  EXPECT_EQ(AsText(KovraJsonContext::Write(CertificateListResult({}))), "{\"certificates\":[]}");
  EXPECT_EQ(AsText(KovraJsonContext::Write(CertificateListResult({
                CertificateEntry("AAAAAAAAAAAAAAAAAAAAAA", "MII+Cg/x==", "file"),
                CertificateEntry("b-_", "MIIC", "store"),
            }))),
            "{\"certificates\":[{\"certificateId\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"certificate\":\"MII\\u002BCg/x==\","
            "\"source\":\"file\"},{\"certificateId\":\"b-_\",\"certificate\":\"MIIC\",\"source\":\"store\"}]}");
}

TEST(KovraJsonContextWriteTest, SignResultWritesTheAlgorithmFirst) {
  EXPECT_EQ(AsText(KovraJsonContext::Write(SignResult(SignatureAlgorithm::Default(), {}))),
            "{\"signatureAlgorithm\":{\"cryptoAlgorithm\":\"RSA\",\"hashFunction\":\"SHA-256\",\"paddingScheme\":"
            "\"PKCS1.5\"},\"signatures\":[]}");
  // The last id is a character beyond the basic plane and must become a surrogate pair. U+1F600
  // less 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, which gives D83D
  // and DE00.
  EXPECT_EQ(AsText(KovraJsonContext::Write(SignResult(
                SignatureAlgorithm::Default(),
                {SignatureEntry("caf\xC3\xA9", "ab+/=="), SignatureEntry("say \"hi\"", "cd"),
                 SignatureEntry("\xF0\x9F\x98\x80", "ef")}))),
            "{\"signatureAlgorithm\":{\"cryptoAlgorithm\":\"RSA\",\"hashFunction\":\"SHA-256\",\"paddingScheme\":"
            "\"PKCS1.5\"},\"signatures\":[{\"id\":\"caf\\u00E9\",\"signature\":\"ab\\u002B/==\"},{\"id\":\"say "
            "\\u0022hi\\u0022\",\"signature\":\"cd\"},{\"id\":\"\\uD83D\\uDE00\",\"signature\":\"ef\"}]}");
}

// ---- reading the envelope -----------------------------------------------------------------

TEST(KovraJsonContextReadTest, EnvelopeMembers) {
  // White space around the request is accepted, and RawText returns exactly the slice of the
  // arguments object, without the envelope around it.
  const auto full = KovraJsonContext::ReadEnvelope(" {\"command\":\"status\",\"arguments\":{\"origin\":\"o\"}} ");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->Command, "status");
  EXPECT_EQ(full->Arguments.Kind(), JsonKind::Object);
  EXPECT_EQ(full->Arguments.RawText(), "{\"origin\":\"o\"}");

  // An absent command and a null command both read as no value, but the arguments keep the
  // difference: absent is Undefined, null is Null. ReadError relies on this to decide whether
  // there is anything to read.
  const auto empty = KovraJsonContext::ReadEnvelope("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->Command.has_value());
  EXPECT_EQ(empty->Arguments.Kind(), JsonKind::Undefined);

  const auto nulls = KovraJsonContext::ReadEnvelope("{\"command\":null,\"arguments\":null}");
  EXPECT_FALSE(nulls->Command.has_value());
  EXPECT_EQ(nulls->Arguments.Kind(), JsonKind::Null);

  // The envelope takes arguments of every kind shown here. Refusing an array, number or string is
  // left to the typed readers.
  EXPECT_EQ(ArgumentsOf("{\"arguments\":[1]}").Kind(), JsonKind::Array);
  EXPECT_EQ(ArgumentsOf("{\"arguments\":7}").Kind(), JsonKind::Number);
  EXPECT_EQ(ArgumentsOf("{\"arguments\":\"x\"}").Kind(), JsonKind::String);
  EXPECT_EQ(KovraJsonContext::ReadEnvelope("{\"command\":\"\\u0073tatus\"}")->Command, "status");
}

// A null body is valid JSON and gives an empty optional, not an exception. Callers must therefore
// check the result before using it.
TEST(KovraJsonContextReadTest, TheLiteralNullIsNoEnvelope) {
  EXPECT_FALSE(KovraJsonContext::ReadEnvelope(" null ").has_value());
}

TEST(KovraJsonContextReadTest, EveryReadingRuleRejects) {
  // The member order matters: the loop below unpacks each case by position as body, then message.
  struct Case {
    std::string body;
    std::string message;
  };
  // Expected messages are substrings, some with the offset to pin where the error is reported. In
  // {"command":1} the brace is at 0, the quoted name fills 1 to 9 and the colon is at 10, so the
  // value is at 11. Names match case-sensitively, which makes "Command" an unknown member and not
  // a duplicate or an alias.
  const Case rejected[] = {
      // the top-level value
      {"", "The input holds no JSON value"},
      {"[]", "The request must be a JSON object, not Array, at byte offset 0."},
      {"\"status\"", "The request must be a JSON object, not String"},
      {"1", "not Number"},
      {"true", "not True"},
      // syntax
      {"{\"command\":\"status\",}", "A comma before '}' is not allowed"},
      {"{\"command\":\"status\"} // done", "Comments are not allowed"},
      {"{\"command\":\"status\"}{}", "after the JSON value"},
      // member names: exact, known
      {"{\"command\":\"status\",\"arguments\":{},\"id\":1}", "Unknown member \"id\" of RequestEnvelope in the object at byte offset 0."},
      {"{\"Command\":\"status\"}", "Unknown member \"Command\" of RequestEnvelope"},
      {"{\"arguments\":{},\"ARGUMENTS\":{}}", "Unknown member \"ARGUMENTS\""},
      // duplicates, in the envelope and anywhere inside the arguments
      {"{\"command\":\"a\",\"command\":\"b\"}", "Duplicate member name \"command\""},
      {"{\"arguments\":{\"origin\":\"x\",\"origin\":\"x\"}}", "Duplicate member name \"origin\""},
      {"{\"arguments\":{\"deep\":[{\"k\":1,\"k\":2}]}}", "Duplicate member name \"k\""},
      // kinds of the envelope's members
      {"{\"command\":1}", "The member \"command\" must be a string or null, not Number, at byte offset 11."},
      {"{\"command\":true}", "must be a string or null, not True"},
      {"{\"command\":[\"status\"]}", "must be a string or null, not Array"},
      {"{\"command\":{}}", "must be a string or null, not Object"},
      {"{\"command\":\"\\uD800\"}", "The text of \"command\" is not valid Unicode"},
      {"{\"command\":\"\xFF\"}", "The text of \"command\" is not valid Unicode"},
      // raw control characters and bad escapes anywhere, the arguments included
      {"{\"arguments\":{\"x\":\"a\x01\"}}", "A raw control character (U+0001)"},
      {"{\"arguments\":{\"x\":\"\\q\"}}", "Invalid escape"},
      // typed arguments
      {"{\"arguments\":[]}", "SignArguments must be a JSON object, not Array"},
      {"{\"arguments\":{\"Origin\":\"o\"}}", "Unknown member \"Origin\" of SignArguments"},
      {"{\"arguments\":{\"extra\":null}}", "Unknown member \"extra\" of SignArguments"},
      {"{\"arguments\":{\"origin\":5}}", "The member \"origin\" must be a string or null, not Number"},
      {"{\"arguments\":{\"certificateId\":false}}", "The member \"certificateId\" must be a string or null"},
      {"{\"arguments\":{\"hashFunction\":256}}", "The member \"hashFunction\" must be a string or null"},
      {"{\"arguments\":{\"lang\":\"\\uDC00\"}}", "The text of \"lang\" is not valid Unicode"},
      {"{\"arguments\":{\"hashes\":{}}}", "The member \"hashes\" must be an array or null, not Object"},
      {"{\"arguments\":{\"hashes\":\"h\"}}", "must be an array or null, not String"},
      {"{\"arguments\":{\"hashes\":[1]}}", "The entries of \"hashes\" must be objects or null, not Number"},
      {"{\"arguments\":{\"hashes\":[[]]}}", "must be objects or null, not Array"},
      {"{\"arguments\":{\"hashes\":[{\"Id\":\"a\"}]}}", "Unknown member \"Id\" of HashToSign"},
      {"{\"arguments\":{\"hashes\":[{\"id\":1}]}}", "The member \"id\" must be a string or null, not Number"},
      {"{\"arguments\":{\"hashes\":[{\"hash\":[]}]}}", "The member \"hash\" must be a string or null"},
      {"{\"arguments\":{\"documents\":\"d\"}}", "The member \"documents\" must be an array or null"},
      {"{\"arguments\":{\"documents\":[1]}}", "The entries of \"documents\" must be strings or null, not Number"},
      {"{\"arguments\":{\"documents\":[{}]}}", "must be strings or null, not Object"},
      {"{\"arguments\":{\"documents\":[\"\xC3\"]}}", "The text of \"documents\" is not valid Unicode"},
  };
  // A body accepted by mistake gives an empty string, which contains none of the expected
  // messages, so it fails here as well.
  for (const auto& [body, message] : rejected) {
    EXPECT_THAT(ReadError(body), HasSubstr(message)) << body;
  }
}

TEST(KovraJsonContextReadTest, AcceptedCounterparts) {
  // Null is allowed for each sign argument, for entries of both lists and for the members of a
  // hash entry. These bodies must pass ReadSignArguments as well as the envelope.
  const std::string accepted[] = {
      " \r\n\t{\"command\":\"status\",\"arguments\":{\"origin\":\"o\"}}\n",
      "{\"arguments\":{\"origin\":null,\"lang\":null,\"certificateId\":null,\"hashFunction\":null,"
      "\"hashes\":null,\"documents\":null}}",
      "{\"arguments\":{\"hashes\":[null,{},{\"id\":null,\"hash\":null}],\"documents\":[null,\"d\"]}}",
      "{\"arguments\":{}}",
      "{\"arguments\":null}",
      // unknown members and odd values deep inside a member that is not typed are fine
      "{\"command\":\"x\",\"arguments\":{\"origin\":\"o\",\"lang\":\"en\",\"hashes\":[],\"documents\":[]}}",
      // invalid text in a value that is not read as text passes
      "{\"arguments\":null,\"command\":\"\\u00e9\"}",
  };
  for (const auto& body : accepted) {
    EXPECT_EQ(ReadError(body), "") << body;
  }
}

TEST(KovraJsonContextReadTest, DepthCountsTheEnvelopeAsTheFirstLevel) {
  // Builds an object holding the given number of nested arrays. The object is level one, so 63
  // arrays reach level 64, the deepest one accepted.
  const auto nested = [](std::size_t arrays) {
    return "{\"arguments\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_NO_THROW((void)KovraJsonContext::ReadEnvelope(nested(63)));  // 64 levels
  try {
    (void)KovraJsonContext::ReadEnvelope(nested(64));  // 65 levels
    // Reached only if nothing was thrown; without it, a reader that accepts too much depth would
    // pass the test silently.
    FAIL() << "65 levels were accepted";
  } catch (const JsonException& error) {
    // The text before the first bracket, {"arguments":, is 13 bytes long, so the brackets start at
    // offset 13. The 64th bracket, which opens level 65, is at 13 + 63 = 76.
    EXPECT_THAT(error.Message(), HasSubstr("The maximum depth of 64 is exceeded at byte offset 76."));
  }
}

TEST(KovraJsonContextReadTest, CommonArguments) {
  // The members are given in the opposite order to the checks below: they are found by name, not
  // by position.
  const auto arguments =
      KovraJsonContext::ReadCommonArguments(ArgumentsOf("{\"arguments\":{\"lang\":\"en\",\"origin\":\"https://a\"}}"));
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(arguments->Origin, "https://a");
  EXPECT_EQ(arguments->Lang, "en");

  // An empty object gives a value whose members are all unset, while null arguments, checked
  // further down, give no value at all.
  const auto none = KovraJsonContext::ReadCommonArguments(ArgumentsOf("{\"arguments\":{}}"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->Origin.has_value());
  EXPECT_FALSE(none->Lang.has_value());

  EXPECT_FALSE(KovraJsonContext::ReadCommonArguments(ArgumentsOf("{\"arguments\":null}")).has_value());
  // "certificateId" is a known member for ReadSignArguments but not here. The common reader is
  // strict too, so it cannot be used to peek at the origin of a signing request.
  EXPECT_THROW((void)KovraJsonContext::ReadCommonArguments(ArgumentsOf("{\"arguments\":{\"certificateId\":\"c\"}}")),
               JsonException);
  EXPECT_THROW((void)KovraJsonContext::ReadCommonArguments(ArgumentsOf("{\"arguments\":\"x\"}")), JsonException);
  // A default-constructed element holds no JSON, so reading it is a wrong call and not a fault in
  // the input, hence the different exception type.
  EXPECT_THROW((void)KovraJsonContext::ReadCommonArguments(JsonElement()), InvalidOperationException);
}

TEST(KovraJsonContextReadTest, SignArguments) {
  const auto arguments = KovraJsonContext::ReadSignArguments(
      ArgumentsOf("{\"arguments\":{\"origin\":\"https://a\",\"lang\":\"pt\",\"certificateId\":\"c\","
                  "\"hashFunction\":\"SHA-256\",\"hashes\":[{\"id\":\"1\",\"hash\":\"q\\u002B==\"},null,{}],"
                  "\"documents\":[\"contrato.pdf\",null,\"caf\\u00e9\"]}}"));
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(arguments->Origin, "https://a");
  EXPECT_EQ(arguments->Lang, "pt");
  EXPECT_EQ(arguments->CertificateId, "c");
  EXPECT_EQ(arguments->HashFunction, "SHA-256");
  ASSERT_TRUE(arguments->Hashes.has_value());
  ASSERT_EQ(arguments->Hashes->size(), 3u);
  EXPECT_EQ((*arguments->Hashes)[0]->Id, "1");
  EXPECT_EQ((*arguments->Hashes)[0]->Hash, "q+==");
  // A null entry keeps its place as an empty optional, whereas {} becomes a present entry with
  // unset members. Positions and count therefore match the request.
  EXPECT_FALSE((*arguments->Hashes)[1].has_value());
  ASSERT_TRUE((*arguments->Hashes)[2].has_value());
  EXPECT_FALSE((*arguments->Hashes)[2]->Id.has_value());
  ASSERT_TRUE(arguments->Documents.has_value());
  EXPECT_EQ(*arguments->Documents,
            (std::vector<std::optional<std::string>>{"contrato.pdf", std::nullopt, "caf\xC3\xA9"}));

  // A null list is no list, unlike [null] below, which is a list of one empty entry.
  const auto nulls = KovraJsonContext::ReadSignArguments(ArgumentsOf("{\"arguments\":{\"hashes\":null,\"documents\":null}}"));
  EXPECT_FALSE(nulls->Hashes.has_value());
  EXPECT_FALSE(nulls->Documents.has_value());

  const auto oneAbsent = KovraJsonContext::ReadSignArguments(ArgumentsOf("{\"arguments\":{\"hashes\":[null]}}"));
  ASSERT_EQ(oneAbsent->Hashes->size(), 1u);
  EXPECT_FALSE(oneAbsent->Hashes->front().has_value());

  EXPECT_FALSE(KovraJsonContext::ReadSignArguments(ArgumentsOf("{\"arguments\":null}")).has_value());
}

TEST(KovraJsonContextReadTest, ArgumentsReadTheSameAsTheirBytesAlone) {
  // Offsets in the arguments' errors count from the arguments' own text.
  const JsonElement arguments = ArgumentsOf("{\"command\":\"sign\",\"arguments\": {\"origin\":1}}");
  try {
    (void)KovraJsonContext::ReadSignArguments(arguments);
    FAIL();
  } catch (const JsonException& error) {
    // In {"origin":1} the value is at offset 10. Counted from the start of the whole body it would
    // be 41, since the arguments begin at 31.
    EXPECT_EQ(error.Message(), "The member \"origin\" must be a string or null, not Number, at byte offset 10.");
  }
}

TEST(KovraJsonContextReadTest, TextTheEnvelopeLeavesUndecodedFailsOnlyWhenTaken) {
  // An origin that is not valid UTF-8 passes the envelope; its text is an invalid operation,
  // and read as a text member it is a parse error.
  const JsonElement arguments = ArgumentsOf("{\"arguments\":{\"origin\":\"\\uD800\"}}");
  // The kind is known without decoding the string, so the lone surrogate goes unnoticed until the
  // text is asked for. The command is different: ReadEnvelope decodes it itself and refuses the
  // same escape at once.
  ASSERT_EQ(arguments.Find("origin")->Kind(), JsonKind::String);
  EXPECT_THROW((void)arguments.Find("origin")->GetString(), InvalidOperationException);
  EXPECT_THROW((void)KovraJsonContext::ReadCommonArguments(arguments), JsonException);
}

TEST(KovraJsonContextReadTest, ReadsFrameBytes) {
  const std::string body = "{\"command\":\"status\"}";
  const std::vector<std::uint8_t> bytes(body.begin(), body.end());
  // Uses the overload for raw bytes, the form in which a frame's payload arrives, and must give
  // the same result as reading a string.
  EXPECT_EQ(KovraJsonContext::ReadEnvelope(std::span<const std::uint8_t>(bytes))->Command, "status");
  EXPECT_THAT(ReadError("{\"command\":\"status\"} x"), StartsWith("Unexpected content after the JSON value"));
}

}  // namespace
