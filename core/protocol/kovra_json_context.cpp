/*
 * Turns request JSON into argument structs, and result objects into JSON bytes. ReadEnvelope
 * parses the whole body but keeps the arguments as an uninterpreted JSON value;
 * ReadCommonArguments or ReadSignArguments later parses that value's own text again and maps its
 * members by name. The helpers above them throw a JsonException with a byte offset, so a caller
 * gets a filled struct, nothing for a JSON null, or an exception, and no half-read struct. The
 * writers build their text in a local JsonWriter and copy it out; no state is kept between calls.
 */
#include "core/protocol/kovra_json_context.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/json/json_escaper.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_string_decoder.hpp"
#include "core/json/json_writer.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Core::Protocol {

namespace {

using Json::AppendJsonString;
using Json::JsonElement;
using Json::JsonKind;
using Json::JsonKindName;
using Json::JsonMember;
using Json::JsonReader;
using Json::JsonWriter;
using Json::TryDecodeJsonString;

// Renders a name as a JSON string literal, so a quote or control character in a name taken from
// the request stays readable inside an error message.
std::string Quoted(std::string_view text) {
  std::string quoted;
  AppendJsonString(quoted, text);
  return quoted;
}

// Completes the sentence with the offset, so callers pass the fault without a final full stop, and
// with a closing comma when it ends in a "not ..." clause.
[[noreturn]] void Fail(std::string_view fault, const JsonElement& where) {
  throw Runtime::JsonException(fmt::format("{} at byte offset {}.", fault, where.Offset()));
}

// Reports the kind and offset of member.Value, so it fits a fault in the member itself but not one
// in an entry of its list.
[[noreturn]] void FailKind(const JsonMember& member, std::string_view expected) {
  Fail(fmt::format("The member {} must be {}, not {},", Quoted(member.Name), expected,
                   JsonKindName(member.Value.Kind())),
       member.Value);
}

// The offset given is that of the enclosing object, not of the unknown member; the quoted name
// tells which member it was.
[[noreturn]] void FailUnknown(const JsonMember& member, std::string_view typeName, const JsonElement& object) {
  Fail(fmt::format("Unknown member {} of {} in the object", Quoted(member.Name), typeName), object);
}

// The top-level value read as a type: an object, or nothing for null.
std::optional<JsonElement> TopLevelObject(const JsonElement& root, std::string_view typeName) {
  if (root.Kind() == JsonKind::Null) {
    return std::nullopt;
  }
  if (root.Kind() != JsonKind::Object) {
    Fail(fmt::format("{} must be a JSON object, not {},", typeName, JsonKindName(root.Kind())), root);
  }
  // Returned as a copy, because the callers pass a temporary that is gone once their statement
  // ends.
  return root;
}

// The value and the member are separate parameters because a list entry has no name: the entry is
// then the value, and the list lends its name to the message. An empty JSON string gives a
// present, empty text, distinct from null.
std::optional<std::string> TextOrNull(const JsonElement& value, const JsonMember& member) {
  if (value.Kind() == JsonKind::Null) {
    return std::nullopt;
  }
  if (value.Kind() != JsonKind::String) {
    FailKind(member, "a string or null");
  }
  // The parser checked string syntax only, so this is where escapes are decoded and bad Unicode
  // comes to light.
  auto text = TryDecodeJsonString(value.RawString());
  if (!text) {
    Fail(fmt::format("The text of {} is not valid Unicode (invalid UTF-8 or an unpaired surrogate)",
                     Quoted(member.Name)),
         value);
  }
  return text;
}

std::optional<std::string> ReadText(const JsonMember& member) { return TextOrNull(member.Value, member); }

// Null gives an absent list, while [] gives a present list with no entries. Null entries are left
// to readEntry, which here turns them into empty optionals, so [null, "a"] yields two entries and
// positions match the JSON.
template <typename Entry, typename ReadEntry>
std::optional<std::vector<Entry>> ReadList(const JsonMember& member, ReadEntry readEntry) {
  if (member.Value.Kind() == JsonKind::Null) {
    return std::nullopt;
  }
  if (member.Value.Kind() != JsonKind::Array) {
    FailKind(member, "an array or null");
  }
  std::vector<Entry> entries;
  entries.reserve(member.Value.Size());
  for (const auto& item : member.Value.Items()) {
    entries.push_back(readEntry(item));
  }
  return entries;
}

// An empty object gives a HashToSign with both fields absent, which differs from the empty
// optional for a null entry; whoever uses the list has to handle both.
std::optional<HashToSign> ReadHash(const JsonElement& item, const JsonMember& list) {
  if (item.Kind() == JsonKind::Null) {
    return std::nullopt;
  }
  if (item.Kind() != JsonKind::Object) {
    Fail(fmt::format("The entries of {} must be objects or null, not {},", Quoted(list.Name),
                     JsonKindName(item.Kind())),
         item);
  }
  HashToSign hash;
  // The parser has already refused duplicate names, so no field is assigned twice and member order
  // does not matter.
  for (const auto& member : item.Members()) {
    if (member.Name == "id") {
      hash.Id = ReadText(member);
    } else if (member.Name == "hash") {
      hash.Hash = ReadText(member);
    } else {
      FailUnknown(member, "HashToSign", item);
    }
  }
  return hash;
}

std::optional<std::string> ReadDocument(const JsonElement& item, const JsonMember& list) {
  // Checked before TextOrNull, whose own kind check would describe the list: for the entry 5 it
  // would say that an array was found instead of a number.
  if (item.Kind() != JsonKind::Null && item.Kind() != JsonKind::String) {
    Fail(fmt::format("The entries of {} must be strings or null, not {},", Quoted(list.Name),
                     JsonKindName(item.Kind())),
         item);
  }
  return TextOrNull(item, list);
}

// Parsing starts afresh, so nesting counts from level 1 again and offsets in later errors count
// from the start of the arguments, not of the request.
JsonElement ReadAgain(const JsonElement& element) {
  if (element.Kind() == JsonKind::Undefined) {
    throw Runtime::InvalidOperationException("An undefined JSON value cannot be read as arguments.");
  }
  return JsonReader::Parse(element.RawText(), KovraJsonContext::MaxDepth);
}

// The braces select the iterator-range constructor, since string iterators cannot be list elements
// of type uint8_t; each char becomes one byte.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void WriteMember(JsonWriter& writer, std::string_view name, std::string_view text) {
  writer.Name(name);
  writer.String(text);
}

}  // namespace

std::optional<RequestEnvelope> KovraJsonContext::ReadEnvelope(std::span<const std::uint8_t> body) {
  const auto object = TopLevelObject(JsonReader::Parse(body, MaxDepth), "The request");
  if (!object) {
    return std::nullopt;
  }
  RequestEnvelope envelope;
  for (const auto& member : object->Members()) {
    if (member.Name == "command") {
      envelope.Command = ReadText(member);
    } else if (member.Name == "arguments") {
      // Stored whatever its kind; a wrong kind, such as a number, is only refused when the
      // arguments are read as a type.
      envelope.Arguments = member.Value;
    } else {
      FailUnknown(member, "RequestEnvelope", *object);
    }
  }
  return envelope;
}

// Views the same bytes without copying and passes them to the span overload, so both forms obey
// the same rules.
std::optional<RequestEnvelope> KovraJsonContext::ReadEnvelope(std::string_view body) {
  return ReadEnvelope(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// Accepts just these two names: arguments holding "certificateId", for instance, raise an
// exception here, so the command must be known before a reader is chosen.
std::optional<CommonArguments> KovraJsonContext::ReadCommonArguments(const JsonElement& arguments) {
  const auto object = TopLevelObject(ReadAgain(arguments), "CommonArguments");
  if (!object) {
    return std::nullopt;
  }
  CommonArguments result;
  for (const auto& member : object->Members()) {
    if (member.Name == "origin") {
      result.Origin = ReadText(member);
    } else if (member.Name == "lang") {
      result.Lang = ReadText(member);
    } else {
      FailUnknown(member, "CommonArguments", *object);
    }
  }
  return result;
}

// Checks names and kinds only. A missing member stays absent without an error, so required
// members, and whether hashes and documents may appear together, are matters for the caller.
std::optional<SignArguments> KovraJsonContext::ReadSignArguments(const JsonElement& arguments) {
  const auto object = TopLevelObject(ReadAgain(arguments), "SignArguments");
  if (!object) {
    return std::nullopt;
  }
  SignArguments result;
  for (const auto& member : object->Members()) {
    if (member.Name == "origin") {
      result.Origin = ReadText(member);
    } else if (member.Name == "lang") {
      result.Lang = ReadText(member);
    } else if (member.Name == "certificateId") {
      result.CertificateId = ReadText(member);
    } else if (member.Name == "hashFunction") {
      result.HashFunction = ReadText(member);
    } else if (member.Name == "hashes") {
      // The lambda borrows member to name the list in errors; ReadList calls it before returning,
      // so the reference stays valid.
      result.Hashes = ReadList<std::optional<HashToSign>>(
          member, [&](const JsonElement& item) { return ReadHash(item, member); });
    } else if (member.Name == "documents") {
      result.Documents = ReadList<std::optional<std::string>>(
          member, [&](const JsonElement& item) { return ReadDocument(item, member); });
    } else {
      FailUnknown(member, "SignArguments", *object);
    }
  }
  return result;
}

std::vector<std::uint8_t> KovraJsonContext::Write(const StatusResult& result) {
  JsonWriter writer;
  writer.StartObject();
  WriteMember(writer, "version", result.Version());
  WriteMember(writer, "protocol", result.Protocol());
  writer.EndObject();
  return Bytes(writer.Text());
}

std::vector<std::uint8_t> KovraJsonContext::Write(const CertificateListResult& result) {
  JsonWriter writer;
  writer.StartObject();
  // The array is written even when there are no entries, giving {"certificates":[]}.
  writer.Name("certificates");
  writer.StartArray();
  for (const auto& entry : result.Certificates()) {
    writer.StartObject();
    WriteMember(writer, "certificateId", entry.CertificateId());
    WriteMember(writer, "certificate", entry.Certificate());
    WriteMember(writer, "source", entry.Source());
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return Bytes(writer.Text());
}

std::vector<std::uint8_t> KovraJsonContext::Write(const SignResult& result) {
  JsonWriter writer;
  writer.StartObject();
  // Start and end calls must pair up: this nested object has to be closed before "signatures", or
  // that member would land inside it.
  writer.Name("signatureAlgorithm");
  writer.StartObject();
  WriteMember(writer, "cryptoAlgorithm", result.SignatureAlgorithm().CryptoAlgorithm());
  WriteMember(writer, "hashFunction", result.SignatureAlgorithm().HashFunction());
  WriteMember(writer, "paddingScheme", result.SignatureAlgorithm().PaddingScheme());
  writer.EndObject();
  writer.Name("signatures");
  writer.StartArray();
  for (const auto& entry : result.Signatures()) {
    writer.StartObject();
    WriteMember(writer, "id", entry.Id());
    WriteMember(writer, "signature", entry.Signature());
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return Bytes(writer.Text());
}

// Wraps code and message in an "error" object, a top-level name that none of the other results
// written here uses.
std::vector<std::uint8_t> KovraJsonContext::Write(const ErrorResponse& response) {
  JsonWriter writer;
  writer.StartObject();
  writer.Name("error");
  writer.StartObject();
  WriteMember(writer, "code", response.Error().Code());
  WriteMember(writer, "message", response.Error().Message());
  writer.EndObject();
  writer.EndObject();
  return Bytes(writer.Text());
}

}  // namespace Zentravo::Kovra::Core::Protocol
