// The browser host's request loop as the browser sees it, beside a floor that answers every
// frame with a fixed reply (floor_requests.c); both are whole processes behind pipes.
//  - pipelined: 10,000 "status" requests written back to back while the replies are read;
//    the time per request;
//  - round trip: one request at a time, the next written once the reply has arrived;
//  - memory: the host's peak resident set when idle, after 100,000 requests kept 64 in
//    flight (the warm-up, which brings it to its steady state), after 100,000 more kept so
//    (nothing may grow per request), and after 100,000 more written at once (the queue then
//    holds every frame not answered yet, and may grow by those).
//
//   requests_benchmark <runs> <host> <floor>
//
// Each run starts both programs afresh, alternating, and the medians over the runs are
// printed with the host's ratios to the floor.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "kovra/build_settings.hpp"
#include "status_frame.h"

namespace {

using namespace KovraBench;
using Clock = std::chrono::steady_clock;

constexpr int PipelinedRequests = 10'000;
constexpr int RoundTrips = 1'000;
constexpr int MemoryRequests = 100'000;
constexpr int InFlight = 64;

const std::string& StatusRequestFrame() {
  static const std::string frame =
      FrameOf(std::string(R"({"command":"status","arguments":{"origin":")") +
              std::string(Zentravo::Kovra::BuildSettings::ProductionOrigins[0]) + R"("}})");
  return frame;
}

// Reads reply frames in large chunks, so that the reading side is never what is measured,
// and checks that every one is the status message.
class Replies {
 public:
  explicit Replies(int fd) : fd_(fd), expected_(FrameOf(kStatusPayload)) {}

  void Await(int count) {
    for (int i = 0; i < count; ++i) {
      while (held_.size() - at_ < expected_.size()) {
        Fill();
      }
      if (std::memcmp(held_.data() + at_, expected_.data(), expected_.size()) != 0) {
        throw std::runtime_error("a reply is not the status message");
      }
      at_ += expected_.size();
    }
  }

 private:
  void Fill() {
    held_.erase(0, at_);
    at_ = 0;
    std::array<char, 65536> chunk{};
    const ssize_t n = read(fd_, chunk.data(), chunk.size());
    if (n <= 0) {
      throw std::runtime_error("the program ended before all replies came");
    }
    held_.append(chunk.data(), static_cast<std::size_t>(n));
  }

  int fd_;
  std::string expected_;
  std::string held_;
  std::size_t at_ = 0;
};

// Writes `count` requests in one go on a thread of its own while the replies are read here.
void Pipeline(Child& child, Replies& replies, int count) {
  std::string all;
  all.reserve(StatusRequestFrame().size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    all += StatusRequestFrame();
  }
  std::thread writer([&child, &all] { WriteAll(child.Stdin, all); });
  try {
    replies.Await(count);
  } catch (...) {
    close(child.Stdin);
    writer.join();
    throw;
  }
  writer.join();
}

// `count` requests with at most InFlight of them unanswered at any time.
void Windowed(Child& child, Replies& replies, int count) {
  std::counting_semaphore<InFlight> credit(InFlight);
  std::thread writer([&child, &credit, count] {
    for (int i = 0; i < count; ++i) {
      credit.acquire();
      WriteAll(child.Stdin, StatusRequestFrame());
    }
  });
  for (int i = 0; i < count; ++i) {
    replies.Await(1);
    credit.release();
  }
  writer.join();
}

struct Figures {
  double PipelinedMicros;
  double RoundTripMicros;
};

Figures Measure(const std::string& path) {
  Child child = Spawn(path);
  Replies replies(child.Stdout);
  replies.Await(1);  // the status message
  // Warm: the first requests pay for what every later one finds ready.
  Pipeline(child, replies, 1'000);

  const auto pipelinedStart = Clock::now();
  Pipeline(child, replies, PipelinedRequests);
  const auto pipelined = Clock::now() - pipelinedStart;

  const auto roundTripStart = Clock::now();
  for (int i = 0; i < RoundTrips; ++i) {
    WriteAll(child.Stdin, StatusRequestFrame());
    replies.Await(1);
  }
  const auto roundTrips = Clock::now() - roundTripStart;
  Finish(child);
  return {std::chrono::duration<double, std::micro>(pipelined).count() / PipelinedRequests,
          std::chrono::duration<double, std::micro>(roundTrips).count() / RoundTrips};
}

void ReportMemory(const std::string& host) {
  Child child = Spawn(host);
  Replies replies(child.Stdout);
  replies.Await(1);
  const long idle = StatusKiB(child.Pid, "VmHWM");
  Windowed(child, replies, MemoryRequests);
  const long warm = StatusKiB(child.Pid, "VmHWM");
  Windowed(child, replies, MemoryRequests);
  const long windowed = StatusKiB(child.Pid, "VmHWM");
  Pipeline(child, replies, MemoryRequests);
  const long pipelined = StatusKiB(child.Pid, "VmHWM");
  const long afterwards = StatusKiB(child.Pid, "VmRSS");
  Finish(child);
  std::printf(
      "host peak RSS: idle %ld KiB (target < 6144 KiB), after %d requests kept %d in flight %ld KiB, after %d "
      "more kept so %ld KiB (growth %+ld KiB, target 0), after %d more written at once %ld KiB (growth %+ld KiB: "
      "the queued frames, at most %zu bytes each on the wire); resident at the end %ld KiB\n",
      idle, MemoryRequests, InFlight, warm, MemoryRequests, windowed, windowed - warm, MemoryRequests, pipelined,
      pipelined - windowed, StatusRequestFrame().size(), afterwards);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <runs> <host> <floor>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::string host = argv[2];
  const std::string floor = argv[3];
  try {
    std::array<std::vector<double>, 2> pipelined;
    std::array<std::vector<double>, 2> roundTrip;
    for (int run = 0; run < runs; ++run) {
      const std::array<std::string, 2> programs{host, floor};
      for (std::size_t i = 0; i < programs.size(); ++i) {
        const Figures figures = Measure(programs[i]);
        pipelined[i].push_back(figures.PipelinedMicros);
        roundTrip[i].push_back(figures.RoundTripMicros);
      }
    }
    const double hostPipelined = Median(pipelined[0]);
    const double floorPipelined = Median(pipelined[1]);
    const double hostRoundTrip = Median(roundTrip[0]);
    const double floorRoundTrip = Median(roundTrip[1]);
    std::printf(
        "%d pipelined \"status\" requests, median over %d runs: host %.2f us per request, floor %.2f us; "
        "host / floor = %.1fx (target <= 15x)\n",
        PipelinedRequests, runs, hostPipelined, floorPipelined, hostPipelined / floorPipelined);
    std::printf(
        "one request at a time, median over %d runs of %d: host %.1f us per round trip, floor %.1f us; "
        "host / floor = %.2fx (target <= 1.5x)\n",
        runs, RoundTrips, hostRoundTrip, floorRoundTrip, hostRoundTrip / floorRoundTrip);
    ReportMemory(host);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "requests_benchmark: %s\n", error.what());
    return 1;
  }
  return 0;
}
