#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "app/platform/process_result.hpp"

namespace Zentravo::Kovra::Platform::Unix {

// Runs one program to its end and hands back its exit code and everything it wrote. The
// program's only way of starting another process; the native dialogs use it.
class ProcessRunner {
 public:
  ProcessRunner() = delete;

  // Starts `path` directly (no shell, no PATH search, no expansion) with `arguments` as its
  // arguments one for one, argv[0] being `path`; environment and working directory are
  // inherited, signal handling starts at the defaults. Standard input is at end of input
  // from the start; standard output and standard error are read to their ends, decoded as
  // UTF-8 (a leading byte-order mark dropped, each ill-formed sequence replaced by U+FFFD).
  //
  // Blocks until the child has exited and both outputs have ended. A child killed by a
  // signal reports 128 + the signal number as its exit code.
  //
  // When `stopToken` fires, the child and all of its descendants are killed with SIGKILL,
  // those that moved into another process group or session too, and so is every process
  // still in the child's process group. A process whose parent had ended before is no longer
  // a descendant (the init process has taken it over) and is killed only when it stayed in
  // the child's group. Every kill has been sent by the time the cancel returns; the run
  // then waits for the child's own end, not for its descendants'. A run whose token has
  // fired by the time the child's exit is seen ends with OperationCanceledException and
  // drops the output, even when the child ended by itself; a later cancellation no longer
  // changes the outcome. An already cancelled token still starts the child, which is killed
  // at once.
  //
  // Throws IOException with the system's reason when the child cannot be started (nothing
  // is left running then) or when reading its output fails, and ArgumentException when the
  // path or an argument holds a NUL character, which no argument of a program can carry.
  [[nodiscard]] static ProcessResult RunAsync(const std::string& path, const std::vector<std::string>& arguments,
                                              std::stop_token stopToken);
};

}  // namespace Zentravo::Kovra::Platform::Unix
