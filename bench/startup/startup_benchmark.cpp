// Whole-process start-up of a browser host: from spawn until the first status frame has
// arrived and the process has exited cleanly after end of input. The browser starts a new
// host for every connection, so this is the latency every page pays.
//
//   startup_benchmark <runs> <host> <floor-static> <floor-cxx>
//
// Runs the three programs interleaved in a shuffled order, prints the median of each and the
// host's ratio to both floors. The idle host's peak resident set is the request benchmark's.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace KovraBench;

double RunOnceMicros(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  Child child = Spawn(path);
  static_cast<void>(ReadFrame(child.Stdout));
  Finish(child);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <runs> <host> <floor-static> <floor-cxx>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::array<std::string, 3> programs{argv[2], argv[3], argv[4]};
  std::array<std::vector<double>, 3> samples;
  try {
    for (const auto& program : programs) {
      RunOnceMicros(program);  // warm the page cache
    }
    // A run is measured slower right after one of the C++ programs than right after the
    // static one (the same program 6 % apart), so the order is shuffled every round: each
    // program follows each other one equally often.
    std::array<std::size_t, 3> order{0, 1, 2};
    std::mt19937 random(20261231);
    for (int run = 0; run < runs; ++run) {
      std::shuffle(order.begin(), order.end(), random);
      for (const std::size_t i : order) {
        samples[i].push_back(RunOnceMicros(programs[i]));
      }
    }
    const double host = Median(samples[0]);
    const double floorStatic = Median(samples[1]);
    const double floorCxx = Median(samples[2]);
    std::printf("start-up median over %d runs: host %.0f us, floor (a) static C %.0f us, floor (b) C++ + libcrypto %.0f us\n",
                runs, host, floorStatic, floorCxx);
    std::printf("host / floor (a) = %.2fx, host / floor (b) = %.2fx (target <= 1.15x)\n", host / floorStatic,
                host / floorCxx);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_benchmark: %s\n", error.what());
    return 1;
  }
  return 0;
}
