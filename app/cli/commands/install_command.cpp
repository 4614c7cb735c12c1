/*
 * Builds one per-user registration plan for Linux and then walks its files, writing each manifest
 * or deleting it. What the plan needs from the process (home folder, executable path, working
 * directory) is gathered first in an Environment, and the longer Run works from that value.
 * Install and uninstall share the whole path up to the final loop, so an uninstall also needs a
 * usable host path and goes through the same identifier checks. Failures leave as exceptions, and
 * 0 is the only return value.
 */
#include "app/cli/commands/install_command.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

#include "app/cli/cli_args.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/registration/native_host_registration.hpp"
#include "app/registration/registration_plan.hpp"
#include "app/registration/target_os.hpp"
#include "app/registration/text_files.hpp"
#include "core/runtime/errors.hpp"
#include "kovra/build_settings.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Registration::NativeHostRegistration;
using Registration::RegistrationPlan;
using Registration::TargetOs;
using Registration::TextFiles;

// An empty variable counts as unset, so an empty HOME sends HomeFolder on to the password
// database.
std::optional<std::string> NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::string HomeFolder() {
  if (auto home = NonEmptyVariable("HOME")) {
    return *home;
  }
  // getpwuid_r stores the strings of the entry in this buffer, so pw_dir is valid only while the
  // buffer lives; the return below copies the text out in time. An entry that does not fit in 4096
  // bytes makes the call fail, and the home folder comes back empty.
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // A result of 0 is not enough: for a user without an entry the call succeeds and leaves found
  // null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// The error_code form keeps an unreadable link from throwing here, because a given --host-path
// makes this value unnecessary.
std::optional<std::string> RunningExecutable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) {
    return std::nullopt;
  }
  return path.string();
}

// Absolute, with "." and ".." resolved as text; the file need not exist.
std::string FullPath(const std::string& path, const std::optional<std::filesystem::path>& workingDirectory) {
  if (path.empty()) {
    throw Core::Runtime::ArgumentException("The value cannot be an empty string.", "path");
  }
  std::filesystem::path full(path);
  if (full.is_relative()) {
    if (!workingDirectory.has_value()) {
      throw Core::Runtime::IOException("The current working directory cannot be determined.");
    }
    // With "/srv" as working directory, "bin/host" becomes "/srv/bin/host".
    full = *workingDirectory / full;
  }
  // A final "." or ".." names the directory itself: "/opt/bin/.." is "/opt", not "/opt/"
  // (which is what lexical normalisation leaves). A trailing "/" that was written stays.
  const std::string& written = full.native();
  // Noted before normalising, since the final dot segment can no longer be seen afterwards.
  const bool endsWithDotSegment = written.ends_with("/.") || written.ends_with("/..");
  std::string normal = full.lexically_normal().string();
  // The size test protects the root: "/.." normalises to "/", which must not shrink to an empty
  // path.
  if (endsWithDotSegment && normal.size() > 1 && normal.ends_with('/')) {
    normal.pop_back();
  }
  return normal;
}

std::vector<std::string> Concatenate(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

InstallCommand::Environment InstallCommand::Environment::Current() {
  std::error_code error;
  std::filesystem::path workingDirectory = std::filesystem::current_path(error);
  return Environment{
      .Metadata = BuildInfo::EmbeddedMetadata(),
      .Home = HomeFolder(),
      .LocalAppData = NonEmptyVariable("LOCALAPPDATA"),
      .ExecutablePath = RunningExecutable(),
      .WorkingDirectory = error ? std::nullopt : std::optional(std::move(workingDirectory)),
  };
}

int InstallCommand::Run(const std::vector<std::string>& args, bool uninstall, TextWriter& out) {
  return Run(args, uninstall, out, Environment::Current());
}

int InstallCommand::Run(const std::vector<std::string>& args, bool uninstall, TextWriter& out,
                        const Environment& environment) {
  const CliArgs options = CliArgs::Parse(
      args, {"dry-run"}, {"chrome-extension-id", "edge-extension-id", "firefox-extension-id", "host-path"});
  const bool dryRun = options.Has("dry-run");

  const std::optional<std::string> given = options.Get("host-path");
  // The executable's own path is required only when no --host-path was given.
  if (!given.has_value() && !environment.ExecutablePath.has_value()) {
    throw CliUsageException("não foi possível determinar o caminho do executável; use --host-path");
  }
  // An empty --host-path fails here as a plain argument error, not as a usage error.
  const std::string hostPath =
      FullPath(given.has_value() ? *given : *environment.ExecutablePath, environment.WorkingDirectory);

  const std::vector<std::string> chromiumIds = BuildInfo::RequireChromiumExtensionIds(
      environment.Metadata, Concatenate(options.GetAll("chrome-extension-id"), options.GetAll("edge-extension-id")));
  // The built-in Firefox identifier is always first; the option adds to it and cannot replace it.
  const std::vector<std::string> firefoxIds =
      Concatenate({std::string(BuildSettings::FirefoxExtensionId)}, options.GetAll("firefox-extension-id"));

  // The lambda lets the plan be const while an ArgumentException from building it becomes a usage
  // error with the original attached as its cause. FullPath and the identifier check run outside
  // this try, so their exceptions pass unchanged.
  const RegistrationPlan plan = [&] {
    try {
      return NativeHostRegistration::BuildUserPlan(TargetOs::Linux, environment.Home, environment.LocalAppData,
                                                   hostPath, chromiumIds, firefoxIds);
    } catch (const Core::Runtime::ArgumentException& failure) {
      throw CliUsageException(failure.Message(), std::current_exception());
    }
  }();

  // The line for a file is printed before the file is touched, so after a failure the last line
  // names the file concerned. Files handled earlier stay as they are; nothing is rolled back.
  for (const Registration::ManifestFile& file : plan.Files()) {
    if (uninstall) {
      out.WriteLine("remover  " + file.Path());
      if (!dryRun) {
        TextFiles::DeleteIfExists(file.Path());
      }
    } else {
      out.WriteLine("escrever " + file.Path());
      if (!dryRun) {
        TextFiles::WriteAll(file.Path(), file.Json());
      }
    }
  }
  if (uninstall) {
    out.WriteLine("Host removido.");
  } else {
    out.WriteLine("Host " + std::string(NativeHostRegistration::HostName) + " registado para " + hostPath + ".");
  }
  return 0;
}

}  // namespace Zentravo::Kovra::Cli
