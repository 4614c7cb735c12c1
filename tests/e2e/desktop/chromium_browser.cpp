/*
 * Starts a headless Chromium on a given profile and extension and, on destruction, ends every
 * process found below it. The command line is assembled first and handed to the process object,
 * which does the launching. Teardown reads the process table once and walks it from the browser's
 * pid downwards. Host manifests are written separately, into the profile folder that the browser
 * is then given.
 */
#include "tests/e2e/desktop/chromium_browser.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/json/json_writer.hpp"

namespace Zentravo::Kovra::Tests::Desktop {

namespace {

using Core::Json::JsonFormat;
using Core::Json::JsonWriter;

ProcessOptions BrowserOptions(const std::filesystem::path& userDataDir, const std::filesystem::path& extensionDir,
                              const std::filesystem::path& logFile, std::vector<std::string> environment) {
  ProcessOptions options;
  options.Argv = {ChromiumBrowser::Program,
                  "--headless=new",
                  "--disable-gpu",
                  "--no-first-run",
                  "--no-default-browser-check",
                  // The test machine has no network: without these Chromium keeps trying.
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--user-data-dir=" + userDataDir.string(),
                  "--load-extension=" + extensionDir.string(),
                  "--disable-extensions-except=" + extensionDir.string()};
  // The sandbox refuses to run as root; our users are not root and keep it.
  if (::geteuid() == 0) {
    options.Argv.emplace_back("--no-sandbox");
  }
  // The only argument that is not a switch: the page to open.
  options.Argv.emplace_back("about:blank");
  options.Environment = std::move(environment);
  options.ErrorFile = logFile;
  return options;
}

// Parent of every process, from /proc/<pid>/stat (the name in parentheses may hold spaces
// and parentheses itself, so the fields are counted from the last ')').
std::multimap<pid_t, pid_t> ChildrenByParent() {
  // Keyed by parent, so equal_range yields all direct children of a pid.
  std::multimap<pid_t, pid_t> children;
  // With an error code, a /proc that cannot be opened gives an empty map instead of an exception,
  // which matters as the destructor calls this.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Process folders have names of digits only, which also lets stol below parse the name.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;  // gone meanwhile
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    // For "12 (a) b) S 7 12" the rest is " S 7 12": state S, parent 7.
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent) {
      children.emplace(parent, static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

// Walks the tree with an explicit stack over a single snapshot. The root itself is not in the
// result, and a process without children gives an empty list.
std::vector<pid_t> Descendants(pid_t root) {
  const std::multimap<pid_t, pid_t> children = ChildrenByParent();
  std::vector<pid_t> found;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

}  // namespace

ChromiumBrowser::ChromiumBrowser(const std::filesystem::path& userDataDir, const std::filesystem::path& extensionDir,
                                 const std::filesystem::path& logFile, std::vector<std::string> environment)
    : browser_(BrowserOptions(userDataDir, extensionDir, logFile, std::move(environment))) {}

ChromiumBrowser::~ChromiumBrowser() {
  // Frozen first, so that nothing new is started between the listing and the kill; a
  // stopped process still dies of SIGKILL.
  browser_.SignalGroup(SIGSTOP);
  // The listing has to come before the kill: once a parent dies its children are handed to another
  // parent, and the chain from the browser down to them is lost.
  const std::vector<pid_t> descendants = Descendants(browser_.Pid());
  browser_.SignalGroup(SIGKILL);
  // Reaches the processes in other groups. The browser itself is reaped by browser_'s destructor,
  // which runs after this body.
  for (const pid_t pid : descendants) {
    ::kill(pid, SIGKILL);
  }
}

void ChromiumBrowser::InstallHostManifest(const std::filesystem::path& userDataDir, const std::string& name,
                                          const std::string& hostPath, const std::string& extensionId) {
  JsonWriter writer(JsonFormat::Indented);
  writer.StartObject();
  writer.Name("name");
  writer.String(name);
  writer.Name("description");
  writer.String("desktop test host");
  writer.Name("path");
  writer.String(hostPath);
  writer.Name("type");
  writer.String("stdio");
  writer.Name("allowed_origins");
  writer.StartArray();
  // Chromium matches the whole origin, so the scheme and the closing slash are both needed.
  writer.String("chrome-extension://" + extensionId + "/");
  writer.EndArray();
  writer.EndObject();

  const std::filesystem::path folder = userDataDir / "NativeMessagingHosts";
  std::filesystem::create_directories(folder);
  // The file must bear the host's name, the same text as the "name" field.
  std::ofstream file(folder / (name + ".json"), std::ios::binary);
  file << writer.Text();
  // A failed open or write leaves the stream in a failed state, so this one test covers those too.
  if (!file.flush()) {
    throw std::runtime_error("cannot write the host manifest");
  }
}

}  // namespace Zentravo::Kovra::Tests::Desktop
