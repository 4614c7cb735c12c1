#pragma once

#include <string>
#include <string_view>

namespace Zentravo::Kovra::Registration {

// The file operations of the registration and packaging commands. A refusal by the
// operating system (EACCES, EPERM) raises UnauthorizedAccessException; any other failure
// IOException; both name the path and the reason.
class TextFiles {
 public:
  TextFiles() = delete;

  // Creates the directory and every missing parent; an existing directory is fine.
  static void CreateDirectories(const std::string& path);

  // Creates the file's missing parent directories, then writes exactly these bytes (no
  // byte-order mark, nothing added), replacing whatever the file held.
  static void WriteAll(const std::string& path, std::string_view text);

  // Deletes the file; a file that does not exist is not an error.
  static void DeleteIfExists(const std::string& path);
};

}  // namespace Zentravo::Kovra::Registration
