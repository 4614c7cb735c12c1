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
  // byte-order mark, nothing added) to a new file in the same directory and renames it over
  // the path: the path holds the old file or the new one, whole, never a part, and a symlink
  // there is replaced, not followed. A replaced regular file keeps its permission bits; a
  // new one gets those of any new file (0666 less the umask). On failure nothing is left
  // behind but the old file.
  static void WriteAll(const std::string& path, std::string_view text);

  // Deletes the file; a file that does not exist, or cannot because a directory on its way
  // is not one, is not an error.
  static void DeleteIfExists(const std::string& path);
};

}  // namespace Zentravo::Kovra::Registration
