// Whole-process start-up of a browser host: from spawn until the first status frame has
// arrived and the process has exited cleanly after end of input. The browser starts a new
// host for every connection, so this is the latency every page pays.
//
//   startup_benchmark <runs> <host> <floor-static> <floor-cxx>
//
// Runs the three programs interleaved, prints the median of each, the host's ratio to both
// floors, and the peak resident set of an idle host.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The parent's side of a running program: its process id and the pipe ends connected to its
// standard input and output. Finish closes both ends and reaps the process.
struct Child {
  pid_t Pid = -1;
  int Stdin = -1;
  int Stdout = -1;
};

// Starts the program with two pipes as its standard input and output, and hands the parent's ends
// to the caller, who must pass the result to Finish.
Child Spawn(const std::string& path) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // Close-on-exec keeps the original pipe descriptors out of the child; the copies that dup2 makes
  // on 0 and 1 stay open. A child that inherited the write end of its own input would never see
  // end of input.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Browsers pass the calling extension's origin as the first argument of a native messaging host,
  // so the child gets one too.
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("chrome-extension://bench/"), nullptr};
  Child child;
  const int rc = posix_spawn(&child.Pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends. While it held out[1], a read from a child that had died
  // would block instead of reporting end of file.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + path);
  }
  child.Stdin = in[1];
  child.Stdout = out[0];
  return child;
}

// Discards exactly count bytes, however the pipe splits them. For 5000 bytes it asks for at most
// 4096 first and then for the rest.
void ReadExactly(int fd, std::size_t count) {
  std::array<char, 4096> buffer{};
  while (count > 0) {
    const ssize_t n = read(fd, buffer.data(), std::min(count, buffer.size()));
    if (n <= 0) {
      throw std::runtime_error("the host ended before its status frame");
    }
    count -= static_cast<std::size_t>(n);
  }
}

// Reads a four-byte little-endian length and then that many bytes of payload. A header of 2C 01 00
// 00 means 44 + 256 = 300 bytes.
void ReadStatusFrame(int fd) {
  std::array<unsigned char, 4> header{};
  std::size_t got = 0;
  while (got < header.size()) {
    const ssize_t n = read(fd, header.data() + got, header.size() - got);
    if (n <= 0) {
      throw std::runtime_error("the host ended before its status frame");
    }
    got += static_cast<std::size_t>(n);
  }
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not
  // reach the sign bit of an int.
  const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  ReadExactly(fd, length);
}

// Closing the child's input is what tells it to exit, so this must come before waitpid; in the
// other order both processes would wait for each other. An exit by signal or with a nonzero code
// counts as a failure.
void Finish(Child& child) {
  close(child.Stdin);
  int status = 0;
  waitpid(child.Pid, &status, 0);
  close(child.Stdout);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the host did not exit cleanly");
  }
}

double RunOnceMicros(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  Child child = Spawn(path);
  ReadStatusFrame(child.Stdout);
  Finish(child);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The status file must be read while the child is still alive, since its memory figures are gone
// after exit. Returns -1 when there is no VmHWM line.
long PeakRssKiB(const std::string& path) {
  Child child = Spawn(path);
  ReadStatusFrame(child.Stdout);
  std::ifstream status("/proc/" + std::to_string(child.Pid) + "/status");
  long peak = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // Skips the six characters of "VmHWM:"; strtol passes over the blanks and stops before the
      // unit.
      peak = std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  Finish(child);
  return peak;
}

// Needs at least one value. For an even count it takes the upper of the two middle values: with 4
// samples, the one at index 2 after sorting.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <runs> <host> <floor-static> <floor-cxx>\n", argv[0]);
    return 2;
  }
  // An ignored signal stays ignored across exec, so the spawned programs start with SIGPIPE
  // ignored too.
  signal(SIGPIPE, SIG_IGN);
  // atoi gives 0 for text that is not a number; the minimum of 1 guarantees Median a sample.
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::array<std::string, 3> programs{argv[2], argv[3], argv[4]};
  std::array<std::vector<double>, 3> samples;
  try {
    for (const auto& program : programs) {
      RunOnceMicros(program);  // warm the page cache
    }
    // Taking one sample of each program per round spreads a slow spell of the machine over all
    // three instead of distorting one.
    for (int run = 0; run < runs; ++run) {
      for (std::size_t i = 0; i < programs.size(); ++i) {
        samples[i].push_back(RunOnceMicros(programs[i]));
      }
    }
    const double host = Median(samples[0]);
    const double floorStatic = Median(samples[1]);
    const double floorCxx = Median(samples[2]);
    std::printf("start-up median over %d runs: host %.0f us, floor (a) static C %.0f us, floor (b) C++ + libcrypto %.0f us\n",
                runs, host, floorStatic, floorCxx);
    std::printf("host / floor (a) = %.2fx, host / floor (b) = %.2fx (target <= 1.20x)\n", host / floorStatic,
                host / floorCxx);
    std::printf("peak RSS of an idle host: %ld KiB (target 6144 KiB)\n", PeakRssKiB(programs[0]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_benchmark: %s\n", error.what());
    return 1;
  }
  return 0;
}
