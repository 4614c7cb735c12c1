/*
 * Feeds the sign request validator a request known to pass, altered in one respect at a time, and
 * compares the resulting message with the expected one. Valid builds the good request, a case's
 * Change spoils it, and Refusal turns the outcome into a string in which "" stands for acceptance,
 * so passing and failing cases share one table. Other tests look at the validated result itself,
 * at the order in which the checks run and at the equality and text form of the result records.
 */
#include "core/signing/sign_request_validator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using Protocol::HashToSign;
using Protocol::KovraException;
using Protocol::SignArguments;
using Signing::SignRequestValidator;
using Signing::ValidatedHash;

// It takes four bytes in UTF-8 and is one code point, so the length cases show which unit is
// counted. 127 letters plus this make 131 bytes, 128 code points and 129 UTF-16 units; with a
// limit of 128 only the UTF-16 count explains both that refusal and the acceptance of 126 letters
// plus this.
constexpr std::string_view Emoji = "\xF0\x9F\x93\x84";  // U+1F4C4: two UTF-16 units

const std::string CertificateRequired = "certificateId is required.";
const std::string HashFunctionMessage = "hashFunction must be SHA-256.";
const std::string HashCountMessage = "hashes must have between 1 and 50 entries.";
// Shared by a null entry and by an id that is absent, empty, too long or a repeat.
const std::string IdMessage = "Each hash needs a unique, non-empty id.";
const std::string HashRequired = "hash is required.";
// Covers text that is not strict base64 as well as a wrong decoded length; an absent or empty hash
// gets HashRequired instead.
const std::string HashMessage = "hash must be exactly 32 bytes (SHA-256), base64.";
const std::string DocumentsMessage = "documents must list the documents being signed.";
const std::string DocumentNameMessage = "Invalid document name.";
const std::string CountMismatchMessage = "documents must have exactly one name per hash (one signature per document).";

std::vector<std::uint8_t> HashBytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The cast keeps the low eight bits, so long arrays wrap around. Seed 5 starts with 155, 162,
    // 169.
    bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  }
  return bytes;
}

// The default seed gives the bytes Valid uses for "h1", so a case that trims or extends
// Base64Of(32) differs from an accepted hash by that edit alone.
std::string Base64Of(std::size_t size, std::uint8_t seed = 1) { return Runtime::Base64::Encode(HashBytes(size, seed)); }

// A request that passes: `count` hashes with identifiers "h1", "h2", ... and one name each.
SignArguments Valid(std::size_t count = 2) {
  SignArguments arguments;
  // The value should not matter: ChecksRunInOrderAndEntryByEntry reaches acceptance without
  // setting it.
  arguments.Origin = "https://ignored.example";
  arguments.CertificateId = "AAAAAAAAAAAAAAAAAAAAAA";
  arguments.HashFunction = "SHA-256";
  // Both lists are optional, so they must exist before the loop dereferences them.
  arguments.Hashes.emplace();
  arguments.Documents.emplace();
  for (std::size_t i = 1; i <= count; ++i) {
    arguments.Hashes->push_back(HashToSign{"h" + std::to_string(i), Base64Of(32, static_cast<std::uint8_t>(i))});
    arguments.Documents->push_back("Documento " + std::to_string(i) + ".pdf");
  }
  return arguments;
}

// The message of the KovraException that validation raises, or "" when it passes.
std::string Refusal(const SignArguments& arguments) {
  // Only KovraException counts as a refusal; any other exception escapes and fails the test that
  // called.
  try {
    (void)SignRequestValidator::Validate(arguments);
    return "";
  } catch (const KovraException& e) {
    // The code is checked here for all callers, so a case states just its message. An ASSERT would
    // not compile in a function that returns a value.
    EXPECT_EQ(e.Code(), Protocol::ErrorCodes::InvalidArgument);
    return e.Message();
  }
}

struct Case {
  std::string Name;
  // Edits a fresh request with two hashes in place; the lambdas taking auto& convert to this
  // signature.
  std::function<void(SignArguments&)> Change;
  std::string Expected;  // "" when the request passes
};

// The request is rebuilt for each case, so edits do not add up, and a failed case prints its name
// without stopping the rest.
void ExpectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SignArguments arguments = Valid();
    c.Change(arguments);
    EXPECT_EQ(Refusal(arguments), c.Expected) << c.Name;
  }
}

TEST(SignRequestValidatorTest, ValidRequestKeepsItsOrderAndDecodesTheHashes) {
  SignArguments arguments = Valid(3);
  (*arguments.Documents)[1] = "  espa\xC3\xA7os " + std::string(Emoji) + " ";
  const auto request = SignRequestValidator::Validate(arguments);
  EXPECT_EQ(request.CertificateId(), "AAAAAAAAAAAAAAAAAAAAAA");
  // Fatal, because the loop below indexes three entries.
  ASSERT_EQ(request.Hashes().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(request.Hashes()[i].Id(), "h" + std::to_string(i + 1));
    // Valid seeds entry i with i + 1, so equal bytes also prove that no two hashes changed places.
    const auto expected = HashBytes(32, static_cast<std::uint8_t>(i + 1));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), request.Hashes()[i].Hash().begin()));
  }
  // The arguments hold optional names and the result plain ones, so they are unwrapped before the
  // comparison.
  std::vector<std::string> names;
  for (const auto& name : *arguments.Documents) {
    names.push_back(*name);
  }
  EXPECT_EQ(request.Documents(), names);  // unchanged, spaces included
  // The overload for optional arguments must give an equal result when a value is present.
  EXPECT_EQ(SignRequestValidator::Validate(std::optional<SignArguments>(arguments)), request);
}

TEST(SignRequestValidatorTest, NullArgumentsNameTheParameter) {
  // An absent argument object raises ArgumentNullException rather than KovraException, so Refusal
  // cannot be used here.
  try {
    (void)SignRequestValidator::Validate(std::optional<SignArguments>());
    ADD_FAILURE() << "no error";
  } catch (const Runtime::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "arguments");
  }
}

TEST(SignRequestValidatorTest, CertificateIdAndHashFunction) {
  // An id that is too long gets the same message as a missing one. The hash function is matched
  // exactly: case, hyphen and trailing space all count.
  ExpectCases({
      {"no certificate id", [](auto& a) { a.CertificateId.reset(); }, CertificateRequired},
      {"empty certificate id", [](auto& a) { a.CertificateId = ""; }, CertificateRequired},
      {"128 units", [](auto& a) { a.CertificateId = std::string(126, 'c') + std::string(Emoji); }, ""},
      {"129 units", [](auto& a) { a.CertificateId = std::string(127, 'c') + std::string(Emoji); }, CertificateRequired},
      {"129 ASCII", [](auto& a) { a.CertificateId = std::string(129, 'c'); }, CertificateRequired},
      {"no hash function", [](auto& a) { a.HashFunction.reset(); }, HashFunctionMessage},
      {"lower case", [](auto& a) { a.HashFunction = "sha-256"; }, HashFunctionMessage},
      {"no hyphen", [](auto& a) { a.HashFunction = "SHA256"; }, HashFunctionMessage},
      {"trailing space", [](auto& a) { a.HashFunction = "SHA-256 "; }, HashFunctionMessage},
  });
}

TEST(SignRequestValidatorTest, HashCountIsOneToFifty) {
  EXPECT_EQ(Refusal(Valid(1)), "");
  EXPECT_EQ(Refusal(Valid(50)), "");
  EXPECT_EQ(Refusal(Valid(51)), HashCountMessage);  // the 51 names are valid, the count is not
  // The two document names stay in place, so the hash count is reported ahead of the mismatch
  // between the lists.
  ExpectCases({
      {"no hashes", [](auto& a) { a.Hashes.reset(); }, HashCountMessage},
      {"empty hashes", [](auto& a) { a.Hashes->clear(); }, HashCountMessage},
  });
}

TEST(SignRequestValidatorTest, HashIdentifiers) {
  // Captures by value, because the returned function runs after setId's own parameters are gone.
  const auto setId = [](std::size_t index, std::optional<std::string> id) {
    return [index, id](SignArguments& a) { (*a.Hashes)[index]->Id = id; };
  };
  // Valid names the entries "h1" and "h2", so giving the second "h1" makes a duplicate, while "H1"
  // stays distinct.
  ExpectCases({
      {"null entry", [](auto& a) { (*a.Hashes)[1].reset(); }, IdMessage},
      {"no id", setId(0, std::nullopt), IdMessage},
      {"empty id", setId(0, ""), IdMessage},
      {"128 units", setId(0, std::string(126, 'i') + std::string(Emoji)), ""},
      {"129 units", setId(0, std::string(127, 'i') + std::string(Emoji)), IdMessage},
      {"duplicate", setId(1, "h1"), IdMessage},
      {"differs in case only", setId(1, "H1"), ""},
  });
}

TEST(SignRequestValidatorTest, HashesAreDecodedStrictly) {
  const auto setHash = [](std::optional<std::string> hash) {
    return [hash](SignArguments& a) { (*a.Hashes)[0]->Hash = hash; };
  };
  // 43 data characters carry 258 bits, two more than 32 bytes need. The final "w" has the value
  // 48, binary 110000, so the two spare bits are zero, as strict decoding wants.
  const std::string standard = std::string(21, '+') + std::string(21, '/') + "w=";  // 32 bytes
  // Length and padding stay the same, which leaves the alphabet as the only ground for refusal.
  std::string urlSafe = standard;
  std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
  std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
  // 31, 32 and 33 bytes all encode to 44 characters, so the text length alone cannot tell them
  // apart. The 64 hex digits are themselves valid base64, but decode to 48 bytes.
  ExpectCases({
      {"no hash", setHash(std::nullopt), HashRequired},
      {"empty hash", setHash(""), HashRequired},
      {"31 bytes", setHash(Base64Of(31)), HashMessage},
      {"33 bytes", setHash(Base64Of(33)), HashMessage},
      {"36 bytes", setHash(Base64Of(36)), HashMessage},
      {"4 KiB", setHash(Base64Of(4096)), HashMessage},
      {"URL-safe alphabet", setHash(urlSafe), HashMessage},
      {"hex text", setHash(std::string(64, 'a')), HashMessage},
      {"unpadded", setHash(Base64Of(32).substr(0, 43)), HashMessage},
      {"white space", setHash(Base64Of(32) + "\n"), HashMessage},
      {"32 bytes with \"+\" and \"/\"", setHash(standard), ""},
  });
}

TEST(SignRequestValidatorTest, DecodeHashYieldsTheBytes) {
  const auto expected = HashBytes(32, 5);
  const auto bytes = SignRequestValidator::DecodeHash(Base64Of(32, 5));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

TEST(SignRequestValidatorTest, DocumentList) {
  ExpectCases({
      {"no documents", [](auto& a) { a.Documents.reset(); }, DocumentsMessage},
      {"empty documents", [](auto& a) { a.Documents->clear(); }, DocumentsMessage},
      {"three names for two hashes", [](auto& a) { a.Documents->push_back("c.pdf"); }, CountMismatchMessage},
      {"one name for two hashes", [](auto& a) { a.Documents->pop_back(); }, CountMismatchMessage},
  });
  // 51 names for 50 hashes bring DocumentsMessage, not the mismatch message: the list's own size
  // is checked before it is compared with the hashes.
  SignArguments arguments = Valid(50);
  arguments.Documents->push_back("extra.pdf");
  EXPECT_EQ(Refusal(arguments), DocumentsMessage);
}

TEST(SignRequestValidatorTest, DocumentNames) {
  // Alters the second name and leaves the first valid, so a check of the first entry alone would
  // not be enough.
  const auto setName = [](std::optional<std::string> name) {
    return [name](SignArguments& a) { (*a.Documents)[1] = name; };
  };
  // U+200B passes although U+202E, of the same Unicode category, is refused. Two literals are
  // split after the escape because \x takes every hex digit that follows and would swallow the
  // "fd" or the "b".
  ExpectCases({
      {"null name", setName(std::nullopt), DocumentNameMessage},
      {"empty", setName(""), DocumentNameMessage},
      {"spaces", setName("   "), DocumentNameMessage},
      {"tab and line feed only", setName("\t\n"), DocumentNameMessage},
      {"every white space", setName(" \xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
       DocumentNameMessage},
      {"U+0085 and U+2029 only", setName("\xC2\x85\xE2\x80\xA9"), DocumentNameMessage},
      {"zero width space is not white space", setName("\xE2\x80\x8B"), ""},
      {"line feed", setName("a\nb.pdf"), DocumentNameMessage},
      {"tab", setName("a\tb.pdf"), DocumentNameMessage},
      {"right-to-left override", setName("fatura\xE2\x80\xAE" "fdp.exe"), DocumentNameMessage},
      {"line separator", setName("a\xE2\x80\xA8" "b"), DocumentNameMessage},
      {"emoji", setName("contrato " + std::string(Emoji) + ".pdf"), ""},
      {"260 units", setName(std::string(258, 'd') + std::string(Emoji)), ""},
      {"261 units", setName(std::string(259, 'd') + std::string(Emoji)), DocumentNameMessage},
      {"261 ASCII", setName(std::string(261, 'd')), DocumentNameMessage},
  });
}

TEST(SignRequestValidatorTest, ChecksRunInOrderAndEntryByEntry) {
  // Every check fails at first; each step mends the fault the previous message named.
  SignArguments arguments;
  // The certificate id and hash function are left absent, and one name faces two hashes.
  arguments.Hashes.emplace();
  arguments.Hashes->push_back(HashToSign{"same", "bad"});
  arguments.Hashes->push_back(HashToSign{"same", Base64Of(32)});
  arguments.Documents.emplace();
  arguments.Documents->push_back("");

  // Each message is the one expected before its mend runs. The lambdas hold the request by
  // reference, so the mends add up.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {CertificateRequired, [&] { arguments.CertificateId = "cert"; }},
      {HashFunctionMessage, [&] { arguments.HashFunction = "SHA-256"; }},
      // The first entry's hash fails before the second entry's duplicate id is seen.
      {HashMessage, [&] { (*arguments.Hashes)[0]->Hash = Base64Of(32); }},
      {IdMessage, [&] { (*arguments.Hashes)[1]->Id = "other"; }},
      {DocumentNameMessage, [&] { (*arguments.Documents)[0] = "a.pdf"; }},
      {CountMismatchMessage, [&] { arguments.Documents->push_back("b.pdf"); }},
  };
  for (const auto& [message, mend] : steps) {
    EXPECT_EQ(Refusal(arguments), message);
    mend();
  }
  // Acceptance here shows that the steps named every fault.
  EXPECT_EQ(Refusal(arguments), "");
}

TEST(SignRequestValidatorTest, RecordsCompareByValueAndHaveATextForm) {
  // The braces zero the remaining bytes, which the text form checked at the end relies on.
  ValidatedHash::HashBytes bytes{};
  bytes[0] = 1;
  const ValidatedHash hash("h1", bytes);
  EXPECT_EQ(hash, ValidatedHash("h1", bytes));
  EXPECT_NE(hash, ValidatedHash("h2", bytes));
  const Signing::ValidatedSignRequest request("cert", {hash}, {"a.pdf"});
  EXPECT_EQ(request, Signing::ValidatedSignRequest("cert", {hash}, {"a.pdf"}));
  EXPECT_NE(request, Signing::ValidatedSignRequest("cert", {hash}, {"b.pdf"}));
  EXPECT_EQ(request.ToString(), "ValidatedSignRequest { CertificateId = cert, Hashes = [" + hash.ToString() +
                                    "], Documents = [a.pdf] }");
  EXPECT_TRUE(hash.ToString().starts_with("ValidatedHash { Id = h1, Hash = [1, 0, 0,"));
}

}  // namespace
