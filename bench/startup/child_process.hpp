// A program under measurement, started with pipes on its standard input and output the way a
// browser starts its host; shared by the whole-process benchmarks of this folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace KovraBench {

// Plain numbers with no destructor: the pipe ends and the process last until Finish closes and
// reaps them.
struct Child {
  pid_t Pid = -1;
  int Stdin = -1;
  int Stdout = -1;
};

inline Child Spawn(const std::string& path) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // Close-on-exec covers all four descriptors, while the copies dup2 makes as 0 and 1 lose the
  // flag. The program thus holds no write end of its own input, which would hide the end of input
  // from it.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("chrome-extension://bench/"), nullptr};
  Child child;
  const int rc = posix_spawn(&child.Pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copies gone, a read sees the end once the program exits, and a write then
  // fails.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + path);
  }
  child.Stdin = in[1];
  child.Stdout = out[0];
  return child;
}

inline void ReadExactly(int fd, unsigned char* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t n = read(fd, buffer, count);
    if (n <= 0) {
      throw std::runtime_error("the program ended before its frame was complete");
    }
    buffer += n;
    count -= static_cast<std::size_t>(n);
  }
}

// One frame's payload.
inline std::string ReadFrame(int fd) {
  std::array<unsigned char, 4> header{};
  ReadExactly(fd, header.data(), header.size());
  // Little-endian: 2C 01 00 00 gives 300. The top byte is widened first, since shifting it as an
  // int could reach the sign bit.
  const std::uint32_t length =
      header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  std::string payload(length, '\0');
  ReadExactly(fd, reinterpret_cast<unsigned char*>(payload.data()), payload.size());
  return payload;
}

// A pipe may take part of a large buffer, so the loop resumes at `done`. A closed pipe reaches the
// throw only while SIGPIPE is ignored; otherwise the signal ends the caller.
inline void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      throw std::runtime_error("the program stopped reading");
    }
    done += static_cast<std::size_t>(n);
  }
}

inline std::string FrameOf(const std::string& payload) {
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (std::size_t i = 0; i < 4; ++i) {
    frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return frame + payload;
}

// Ends the input and waits for a clean exit.
inline void Finish(Child& child) {
  // Must come before the wait: a host that reads until end of input would otherwise never exit.
  close(child.Stdin);
  int status = 0;
  waitpid(child.Pid, &status, 0);
  close(child.Stdout);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the program did not exit cleanly");
  }
}

// A line of /proc/PID/status in KiB, such as "VmHWM" (the peak resident set) or "VmRSS".
inline long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a field from matching a longer name; strtol skips the padding and stops
    // before the unit.
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Needs at least one value. An even count yields the upper middle: 1, 2, 3, 4 gives index 2, so 3.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace KovraBench
