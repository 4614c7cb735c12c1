#include "app/cli/commands/sign_options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/server/cli_uri.hpp"
#include "core/runtime/errors.hpp"
#include "kovra/build_settings.hpp"
#include "tests/fixtures/ill_formed_text.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
namespace Runtime = Core::Runtime;

const std::string MissingDocument = "indique --link, ou --document-id e --code (ou ZENTRAVO_SIGN_CODE)";

// An environment of exactly these variables.
EnvironmentReader Env(std::map<std::string, std::string> variables = {}) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

std::string UsageMessage(const std::vector<std::string>& args, const EnvironmentReader& environment = Env()) {
  try {
    (void)SignOptions::Resolve(args, environment);
  } catch (const CliUsageException& error) {
    return error.Message();
  }
  return "(no usage error)";
}

// --- the URI splitter --------------------------------------------------------------------

TEST(CliUriTest, SchemeAndAuthorityIsTheNormalisedOrigin) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://assinar.zentravo.pt/sign?x=1", "https://assinar.zentravo.pt"},
      {"HTTPS://Assinar.Zentravo.PT:443/", "https://assinar.zentravo.pt"},
      {"https://h:0443", "https://h"},
      {"http://h:80/a", "http://h"},
      {"http://h:443/a", "http://h:443"},
      {"https://localhost:4200/x", "https://localhost:4200"},
      {"https://h:/x", "https://h"},
      {"https://ana@h:8443#frag", "https://ana@h:8443"},
      {"https://[::1]:4200/", "https://[::1]:4200"},
      {"https://[FE80::1]", "https://[fe80::1]"},
      {"custom+x://h:443", "custom+x://h:443"},
      {"urn:isbn:123?documentId=1", ""},
      {"mailto:", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CliUri::Parse(text).SchemeAndAuthority(), expected);
  }
}

TEST(CliUriTest, APasswordInTheUserInformationCanBeMasked) {
  const CliUri uri = CliUri::Parse("https://ana:s3cret@h/x");
  EXPECT_EQ(uri.SchemeAndAuthority(), "https://ana:s3cret@h");
  EXPECT_EQ(uri.SchemeAndAuthority(true), "https://ana:***@h");
  EXPECT_EQ(CliUri::Parse("https://ana@h").SchemeAndAuthority(true), "https://ana@h");
}

TEST(CliUriTest, QueryIsWhatFollowsTheFirstQuestionMarkUpToTheFragment) {
  EXPECT_EQ(CliUri::Parse("https://h/p?a=1?b#c?d").Query(), "a=1?b");
  EXPECT_EQ(CliUri::Parse("https://h/p?").Query(), "");
  EXPECT_EQ(CliUri::Parse("https://h/p#?a=1").Query(), std::nullopt);
  EXPECT_EQ(CliUri::Parse("https://h/documentos/ação?código=1").Query(), "código=1");
}

TEST(CliUriTest, TextsThatAreNoAbsoluteUriAreRefused) {
  for (const char* text : {"",
                           "assinar.zentravo.pt/x",
                           "/api/Sign",
                           "1http://h",
                           ":x",
                           "https://",
                           "https:///x",
                           "https://h:99999",
                           "https://h:4a",
                           "https://[::1",
                           "https://[]/",
                           "https://h h/",
                           "https://h/a b",
                           "https://h/%zz",
                           "https://h/%4",
                           "https://a@b@c/",
                           "https://h/a#b#c",
                           "https://h\x01/",
                           "https://h/\x7f",
                           "https://h/\xff",
                           "C:\\docs\\a.pdf",
                           "ht tp://h"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)CliUri::Parse(text), Runtime::UriFormatException);
  }
}

TEST(CliUriTest, AHostNameIsTakenInItsAsciiForm) {
  struct Case {
    std::string Text;
    std::string Host;
    std::string SchemeAndAuthority;
    std::string AsciiText;
  };
  const std::vector<Case> cases{
      {"https://münchen.invalid", "xn--mnchen-3ya.invalid", "https://xn--mnchen-3ya.invalid",
       "https://xn--mnchen-3ya.invalid"},
      {"HTTPS://MÜNCHEN.Invalid:8443/Straße?q=ü#ä", "xn--mnchen-3ya.invalid", "https://xn--mnchen-3ya.invalid:8443",
       "HTTPS://xn--mnchen-3ya.invalid:8443/Straße?q=ü#ä"},
      // Percent-escapes are decoded first, as browsers do, so both spellings are one host.
      {"https://m%C3%BCnchen.invalid/", "xn--mnchen-3ya.invalid", "https://xn--mnchen-3ya.invalid",
       "https://xn--mnchen-3ya.invalid/"},
      {"https://m%c3%bcnchen.invalid", "xn--mnchen-3ya.invalid", "https://xn--mnchen-3ya.invalid",
       "https://xn--mnchen-3ya.invalid"},
      {"https://Ex%41mple.com/a%41", "example.com", "https://example.com", "https://example.com/a%41"},
      // Non-transitional: "ß" stays a letter of its own rather than becoming "ss".
      {"https://faß.de", "xn--fa-hia.de", "https://xn--fa-hia.de", "https://xn--fa-hia.de"},
      {"https://ＥＸＡＭＰＬＥ。com/x", "example.com", "https://example.com", "https://example.com/x"},
      {"https://ana:s3cret@bücher.example:444/", "xn--bcher-kva.example", "https://ana:s3cret@xn--bcher-kva.example:444",
       "https://ana:s3cret@xn--bcher-kva.example:444/"},
      // An ASCII name is written as given; only its reported host is in lower case.
      {"HTTPS://Assinar.Zentravo.PT/x", "assinar.zentravo.pt", "https://assinar.zentravo.pt",
       "HTTPS://Assinar.Zentravo.PT/x"},
      {"https://[::1]:4200/ü", "[::1]", "https://[::1]:4200", "https://[::1]:4200/ü"},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.Text);
    const CliUri uri = CliUri::Parse(expected.Text);
    EXPECT_EQ(uri.Host(), expected.Host);
    EXPECT_EQ(uri.SchemeAndAuthority(), expected.SchemeAndAuthority);
    EXPECT_EQ(uri.AsciiText(), expected.AsciiText);
  }
}

TEST(CliUriTest, AHostNameWithoutAnAsciiFormIsAUriFormatError) {
  const std::string noAsciiForm = "Invalid URI: The hostname could not be converted to its ASCII form (";
  const std::string unparsable = "Invalid URI: The hostname could not be parsed.";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://a☃b.example/", noAsciiForm + "string contains a disallowed character)."},
      {"https://-ü.example/", noAsciiForm + "string start/ends with forbidden hyphen)."},
      {"https://xn--zz.münchen/", noAsciiForm + "string contains invalid punycode data)."},
      {"https://m%C3nchen.invalid/", unparsable},  // the escapes are no UTF-8
      {"https://a%2Fb.example/", unparsable},      // decoded, a character no host may hold
      {"https://a%25b.example/", unparsable},
      {"https://a%20b.example/", unparsable},
      {"https://ü%00.example/", unparsable},  // not cut short at the NUL
      {"https://a／b.example/", unparsable},  // mapped to "/"
      {"https://\u00AD/", unparsable},       // a soft hyphen alone maps to nothing
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      (void)CliUri::Parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const Runtime::UriFormatException& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

// Escaped bytes that are not UTF-8 become one U+FFFD each.
TEST(CliUriTest, QueryBytesThatAreNotUtf8AreReplacedOneByOne) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  for (const auto& c : Tests::Fixtures::IllFormedUtf8Cases()) {
    std::string query = "v=";
    for (const char byte : c.Input) {
      const auto value = static_cast<unsigned char>(byte);
      query += {'%', Hex[value >> 4U], Hex[value & 0x0FU]};
    }
    EXPECT_THAT(ParseQueryMembers(query), ElementsAre(Pair("v", Tests::Fixtures::WithReplacements(c.PerByte))))
        << testing::PrintToString(c.Input);
  }
}

TEST(CliUriTest, QueryMembersAreDecodedJoinedAndMatchedIgnoringCase) {
  EXPECT_THAT(ParseQueryMembers("documentId=42&Code=a+b%20c&DOCUMENTID=43&flag&=x&&e=%zz%4"),
              ElementsAre(Pair("documentId", "42,43"), Pair("Code", "a b c"), Pair("", "x"), Pair("e", "%zz%4")));
  EXPECT_THAT(ParseQueryMembers("c%C3%B3digo=S%C3%A3o&x=%FF%41&y=a=b"), ElementsAre(Pair("código", "São"),
                                                                                    Pair("x",
                                                                                         "\xEF\xBF\xBD"
                                                                                         "A"),
                                                                                    Pair("y", "a=b")));
  EXPECT_THAT(ParseQueryMembers(""), ElementsAre());
  const auto members = ParseQueryMembers("CODE=x&documentid=7");
  EXPECT_EQ(FindQueryMember(members, "code"), "x");
  EXPECT_EQ(FindQueryMember(members, "documentId"), "7");
  EXPECT_EQ(FindQueryMember(members, "name"), std::nullopt);
}

// --- the option steps --------------------------------------------------------------------

TEST(SignOptionsTest, DefaultsWhenOnlyTheDocumentAndCodeAreGiven) {
  const SignOptions options = SignOptions::Resolve({"--document-id", "42", "--code", "abc"}, Env());
  EXPECT_EQ(options.BaseAddressText, BuildSettings::DefaultSignBaseUrl);
  EXPECT_EQ(options.BaseAddressText, BuildSettings::DevelopmentOrigins.front());
  EXPECT_EQ(options.DocumentId, 42);
  EXPECT_EQ(options.Code, "abc");
  EXPECT_EQ(options.TimeoutSeconds, 180);
  EXPECT_EQ(options.Language, "pt");
  EXPECT_FALSE(options.FullChain);
  EXPECT_FALSE(options.Yes);
  EXPECT_FALSE(options.Check);
  EXPECT_EQ(options.P12, std::nullopt);
  EXPECT_EQ(options.CaFile, std::nullopt);
}

TEST(SignOptionsTest, EveryValueAndFlagIsTaken) {
  const SignOptions options = SignOptions::Resolve(
      {"--document-id=1", "--code=c", "--p12", "a.p12", "--password-file", "pw", "--thumbprint", "AB", "--ca-file",
       "ca.pem", "--timeout", "5", "--lang", "xx", "--yes", "--full-chain", "--check", "--lang=en"},
      Env());
  EXPECT_EQ(options.P12, "a.p12");
  EXPECT_EQ(options.PasswordFile, "pw");
  EXPECT_EQ(options.Thumbprint, "AB");
  EXPECT_EQ(options.CaFile, "ca.pem");
  EXPECT_EQ(options.TimeoutSeconds, 5);
  EXPECT_EQ(options.Language, "en");  // the last value counts
  EXPECT_TRUE(options.Yes);
  EXPECT_TRUE(options.FullChain);
  EXPECT_TRUE(options.Check);
  EXPECT_FALSE(SignOptions::Resolve({"--document-id=1", "--code=c", "--leaf-only"}, Env()).FullChain);
}

TEST(SignOptionsTest, BaseAddressComesFromTheOptionThenTheEnvironmentThenTheDefault) {
  const auto base = [](std::vector<std::string> args, const EnvironmentReader& environment) {
    args.insert(args.end(), {"--document-id", "1", "--code", "c"});
    return SignOptions::Resolve(args, environment).BaseAddressText;
  };
  EXPECT_EQ(base({"--base-url", "https://a/x/"}, Env({{"ZENTRAVO_SIGN_BASE_URL", "https://env"}})), "https://a/x/");
  EXPECT_EQ(base({}, Env({{"ZENTRAVO_SIGN_BASE_URL", "https://env"}})), "https://env");
  // Set but empty still counts; it fails later, as an address.
  EXPECT_EQ(base({}, Env({{"ZENTRAVO_SIGN_BASE_URL", ""}})), "");
  EXPECT_EQ(base({}, Env()), BuildSettings::DefaultSignBaseUrl);
  // Not checked here: that is the preparation's job.
  EXPECT_EQ(base({"--base-url", "not a uri"}, Env()), "not a uri");
}

TEST(SignOptionsTest, TheLinkGivesTheAddressAndWinsOverTheOptionsAndTheEnvironment) {
  const auto environment = Env({{"ZENTRAVO_SIGN_BASE_URL", "https://env"}, {"ZENTRAVO_SIGN_CODE", "envcode"}});
  const SignOptions options =
      SignOptions::Resolve({"--link", "https://Srv.example:443/convite/x?documentId=0077&code=l%C3%ADnk+1",
                            "--base-url", "https://other", "--document-id", "5", "--code", "opt"},
                           environment);
  EXPECT_EQ(options.BaseAddressText, "https://srv.example");
  EXPECT_EQ(options.DocumentId, 77);
  EXPECT_EQ(options.Code, "línk 1");
}

TEST(SignOptionsTest, ALinkWithoutCodeTakesItFromTheOptionElseTheEnvironment) {
  const auto environment = Env({{"ZENTRAVO_SIGN_CODE", "envcode"}});
  EXPECT_EQ(SignOptions::Resolve({"--link", "https://h/?DocumentID=9", "--code", "opt"}, environment).Code, "opt");
  const SignOptions fromEnvironment = SignOptions::Resolve({"--link", "https://h/?documentid=9"}, environment);
  EXPECT_EQ(fromEnvironment.Code, "envcode");
  EXPECT_EQ(fromEnvironment.DocumentId, 9);
  // A link without a document id leaves the option's.
  EXPECT_EQ(SignOptions::Resolve({"--link", "https://h/?code=x", "--document-id", "3"}, Env()).DocumentId, 3);
}

TEST(SignOptionsTest, ALinkWithAnInternationalHostGivesItsAsciiAddress) {
  const SignOptions options =
      SignOptions::Resolve({"--link", "https://Bücher.example:8443/convite?documentId=5&code=c"}, Env());
  EXPECT_EQ(options.BaseAddressText, "https://xn--bcher-kva.example:8443");
  EXPECT_THROW((void)SignOptions::Resolve({"--link", "https://a☃b.example/?documentId=1&code=c"}, Env()),
               Runtime::UriFormatException);
}

TEST(SignOptionsTest, ALinkWithoutAuthorityLeavesAnEmptyAddress) {
  const SignOptions options = SignOptions::Resolve({"--link", "urn:x?documentId=1&code=c"}, Env());
  EXPECT_EQ(options.BaseAddressText, "");
}

TEST(SignOptionsTest, ALinkThatIsNoAbsoluteUriFailsBeforeTheOtherChecks) {
  EXPECT_THROW((void)SignOptions::Resolve({"--link", "assinar.zentravo.pt/?documentId=1&code=c"}, Env()),
               Runtime::UriFormatException);
  EXPECT_THROW((void)SignOptions::Resolve({"--link", "nothing"}, Env()), Runtime::UriFormatException);
}

TEST(SignOptionsTest, DocumentIdAndCodeProblemsAreOneUsageError) {
  const std::vector<std::vector<std::string>> cases{
      {"--code", "c"},
      {"--document-id", "1"},
      {"--document-id", "", "--code", "c"},
      {"--document-id", "1", "--code", ""},
      {"--document-id", "-1", "--code", "c"},
      {"--document-id", "+1", "--code", "c"},
      {"--document-id", " 1", "--code", "c"},
      {"--document-id", "1 ", "--code", "c"},
      {"--document-id", "1.0", "--code", "c"},
      {"--document-id", "١", "--code", "c"},  // an Arabic-Indic digit is no ASCII digit
      {"--document-id", "9223372036854775808", "--code", "c"},
      {"--link", "https://h/?documentId=1&documentId=2&code=c"},  // joined to "1,2"
      {"--link", "https://h/?documentId=&code=c"},
      {"--link", "https://h/?documentId=1&code="},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(UsageMessage(args), MissingDocument);
  }
  EXPECT_EQ(UsageMessage({"--document-id", "1"}, Env({{"ZENTRAVO_SIGN_CODE", ""}})), MissingDocument);
  EXPECT_EQ(SignOptions::Resolve({"--document-id", "1"}, Env({{"ZENTRAVO_SIGN_CODE", " "}})).Code, " ");
}

TEST(SignOptionsTest, DocumentIdIsDigitsWithinTheSigned64BitRange) {
  EXPECT_EQ(SignOptions::ParseDocumentId("0"), 0);
  EXPECT_EQ(SignOptions::ParseDocumentId("000042"), 42);
  EXPECT_EQ(SignOptions::ParseDocumentId("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(SignOptions::ParseDocumentId("00000000000000000000009223372036854775807"),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(SignOptions::ParseDocumentId("9223372036854775808"), std::nullopt);
  EXPECT_EQ(SignOptions::ParseDocumentId("99999999999999999999"), std::nullopt);
  EXPECT_EQ(SignOptions::ParseDocumentId(""), std::nullopt);
  EXPECT_EQ(SignOptions::ParseDocumentId("1e3"), std::nullopt);
}

TEST(SignOptionsTest, ChecksRunInTheirOrder) {
  // The document before the chain flags, the chain flags before the time-out, and the
  // parser before everything.
  EXPECT_EQ(UsageMessage({"--leaf-only", "--full-chain", "--timeout", "x"}), MissingDocument);
  EXPECT_EQ(UsageMessage({"--document-id", "1", "--code", "c", "--leaf-only", "--full-chain", "--timeout", "x"}),
            "--leaf-only e --full-chain são exclusivos");
  EXPECT_EQ(UsageMessage({"--link", "no uri", "--bogus"}), "opção desconhecida: --bogus");
  EXPECT_EQ(UsageMessage({"--yes=1"}), "--yes não leva valor");
  EXPECT_EQ(UsageMessage({"--link"}), "--link precisa de um valor");
  EXPECT_EQ(UsageMessage({"https://h"}), "argumento inesperado: https://h");
  EXPECT_THROW((void)SignOptions::Resolve({"--document-id", "1", "--code", "c", "--timeout", "x"}, Env()),
               Runtime::FormatException);
}

TEST(SignOptionsTest, TimeoutIsASigned32BitInteger) {
  const std::vector<std::pair<std::string, std::int32_t>> accepted{
      {"180", 180},
      {" 7 ", 7},
      {"\t+12\n", 12},
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"0009", 9},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& [text, value] : accepted) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SignOptions::ParseTimeout(text), value);
  }
  for (const char* text : {"", " ", "+", "-", "1.5", "1e3", "0x10", "1 2", "--1", "+-1", "12s",
                           "\xC2\xA0"
                           "1",
                           "١"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)SignOptions::ParseTimeout(text), Runtime::FormatException);
  }
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)SignOptions::ParseTimeout(text), Runtime::OverflowException);
  }
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
