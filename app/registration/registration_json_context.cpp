/*
 * Writes both kinds of host manifest through one routine, since they differ only in their last
 * member: each Write overload passes the four shared texts along with the name and items of its
 * own list.
 */
#include "app/registration/registration_json_context.hpp"

#include <string_view>
#include <vector>

#include "core/json/json_writer.hpp"

namespace Zentravo::Kovra::Registration {

namespace {

using Core::Json::JsonFormat;
using Core::Json::JsonWriter;

std::string WriteManifest(const std::string& name, const std::string& description, const std::string& path,
                          const std::string& type, std::string_view listName, const std::vector<std::string>& list) {
  // The sequence of calls is the sequence of members in the file, and each Name is followed at
  // once by its value. Moving a pair changes the bytes of every manifest.
  JsonWriter writer(JsonFormat::Indented);
  writer.StartObject();
  writer.Name("name");
  writer.String(name);
  writer.Name("description");
  writer.String(description);
  writer.Name("path");
  writer.String(path);
  writer.Name("type");
  writer.String(type);
  writer.Name(listName);
  // The array is opened even when the list is empty, so the member is always present.
  writer.StartArray();
  for (const std::string& item : list) {
    writer.String(item);
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace

std::string RegistrationJsonContext::Write(const ChromiumHostManifest& manifest) {
  return WriteManifest(manifest.Name, manifest.Description, manifest.Path, manifest.Type, "allowed_origins",
                       manifest.AllowedOrigins);
}

std::string RegistrationJsonContext::Write(const FirefoxHostManifest& manifest) {
  return WriteManifest(manifest.Name, manifest.Description, manifest.Path, manifest.Type, "allowed_extensions",
                       manifest.AllowedExtensions);
}

}  // namespace Zentravo::Kovra::Registration
