// Peak memory of the command-line "sign --check" against servers whose answer has no end: a
// gzip or deflate bomb, an endless chunked body, overlong headers, valid JSON of millions of
// values. The client bounds what it holds, so each stays near the floor (a real answer,
// measured in the same run) and under 64 MiB, where an unbounded client grew by gigabytes.
//
//   bounded_answer_benchmark [ignored Google Benchmark flags]
//
// The program measured is the one built beside it. Each run goes through this executable
// started afresh ("--peak-rss-of"): a child spawned straight from the benchmark, which holds
// the servers' answers, would count the benchmark's own peak as its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/tls_test_pki.hpp"
#include "tests/fixtures/tls_test_server.hpp"

extern char** environ;

namespace {

namespace Fixtures = Zentravo::Kovra::Tests::Fixtures;
using Fixtures::ScriptedResponse;

constexpr long kBoundKiB = 64 * 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20U;
constexpr int kRuns = 3;

// The measuring process: runs the program with standard input and output on /dev/null and
// prints its peak resident set in KiB.
int PeakRssOf(char** programArgv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, programArgv[0], &actions, nullptr, programArgv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (rc != 0 || wait4(pid, &status, 0, &usage) != pid) {
    std::fprintf(stderr, "cannot run %s\n", programArgv[0]);
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

// Runs the measuring process for `args` and gives what it printed.
Fixtures::ChildOutcome Measure(const std::vector<std::string>& args) {
  Fixtures::ChildOutcome outcome = Fixtures::RunChild("/proc/self/exe", args);
  if (outcome.ExitCode != 0) {
    throw std::runtime_error("the measuring process failed: " + outcome.Error);
  }
  return outcome;
}

// Valid JSON in gzip: an array of `item` repeated `count` times, or as many times as fit in
// the body's limit when no count is given.
ScriptedResponse GzippedArrayOf(const std::string& item, std::size_t count = 0) {
  constexpr std::size_t bodyLimit = 16 * kMiB;
  // "[" + count items + count - 1 commas + "]"
  return ScriptedResponse::JsonArray(item, count != 0 ? count : (bodyLimit - 1) / (item.size() + 1));
}

// A JSON string of `content`'s bytes (no escapes needed) in gzip, with `status`.
ScriptedResponse StringAnswer(int status, const std::string& content,
                              const std::string& contentType = "application/json; charset=utf-8") {
  ScriptedResponse response = ScriptedResponse::Json(status, '"' + content + '"');
  response.Headers = {{"Content-Type", contentType}};
  response.ContentEncoding = ScriptedResponse::Encoding::Gzip;
  return response;
}

// A JSON string of `count` copies of the character `unit` in UTF-16 LE, in gzip.
ScriptedResponse Utf16StringAnswer(std::size_t count, char16_t unit) {
  const auto append = [](std::string& bytes, char16_t code) {
    bytes.push_back(static_cast<char>(code & 0xFFU));
    bytes.push_back(static_cast<char>(code >> 8U));
  };
  std::string body;
  body.reserve(2 * count + 4);
  append(body, u'"');
  for (std::size_t i = 0; i < count; ++i) {
    append(body, unit);
  }
  append(body, u'"');
  ScriptedResponse response = ScriptedResponse::Json(200, std::move(body));
  response.Headers = {{"Content-Type", "application/json; charset=utf-16"}};
  response.ContentEncoding = ScriptedResponse::Encoding::Gzip;
  return response;
}

std::string Write(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak-rss-of") {
    return PeakRssOf(argv + 2);
  }
  signal(SIGPIPE, SIG_IGN);
  try {
    const Fixtures::TempDir directory;
    const auto key = Fixtures::SharedRsaKey();
    Fixtures::CertificateSpec spec;
    spec.Subject = {{"CN", "Ana Silva"}};
    const auto certificate = Fixtures::MakeX509(spec, key.get());
    const auto p12 = Fixtures::Pkcs12Builder().Add(certificate.get(), key.get()).Build();
    const std::string p12File = Write(directory.Path() / "ana.p12", std::string(p12.begin(), p12.end()));
    const std::string passwordFile = Write(directory.Path() / "pw.txt", "secret\n");
    const std::string caFile = Write(directory.Path() / "ca.pem", Fixtures::ToPem(Fixtures::SharedTlsTestPki().Ca.get()));

    ScriptedResponse endless;
    endless.Endless = true;
    ScriptedResponse hugeHeader = ScriptedResponse::Json(200, "{}");
    hugeHeader.Headers.emplace_back("X-Huge", std::string(64 * kMiB, 'h'));
    ScriptedResponse manyHeaders = ScriptedResponse::Json(200, "{}");
    for (int i = 0; i < 100000; ++i) {
      manyHeaders.Headers.emplace_back("X-Many-" + std::to_string(i), std::string(100, 'm'));
    }
    const std::vector<std::pair<std::string, ScriptedResponse>> scenarios{
        {"a real answer (floor)",
         ScriptedResponse::Json(200, R"({"result":{"documentRecipient":[{"code":"c","documentRecipientField":[{}]}]}})")},
        {"gzip bomb, 256 MiB decoded", ScriptedResponse::Bomb(ScriptedResponse::Encoding::Gzip, 256 * kMiB)},
        {"deflate bomb, 256 MiB decoded", ScriptedResponse::Bomb(ScriptedResponse::Encoding::Deflate, 256 * kMiB)},
        {"endless chunked body", endless},
        {"one 64 MiB header line", hugeHeader},
        {"100,000 headers (10 MiB)", manyHeaders},
        // Valid JSON just under the body limit, 16 KiB on the wire: millions of values...
        {"JSON [0,0,...], 16 MiB", GzippedArrayOf("0")},
        {"JSON [{},{},...], 16 MiB", GzippedArrayOf("{}")},
        // ...and what the client still reads: one long string, and the most values it takes
        // (the array and 99,999 strings) with the body's bytes shared among them.
        {"JSON [\"xx...\"], 16 MiB", GzippedArrayOf('"' + std::string(16 * kMiB - 4, 'x') + '"', 1)},
        {"JSON 99,999 strings, 16 MiB", GzippedArrayOf('"' + std::string(163, 'x') + '"', 99999)},
        // An error answer is written back into the message, where "<" takes six characters...
        {"HTTP 500, JSON \"<<...\", 16 MiB", StringAnswer(500, std::string(16 * kMiB - 2, '<'))},
        {"HTTP 502, text <<..., 16 MiB",
         [] {
           ScriptedResponse page = StringAnswer(502, std::string(16 * kMiB - 2, '<'), "text/html");
           page.Body.front() = '<';  // no JSON: its first 500 characters are the answer
           return page;
         }()},
        // ...and text in another charset, or with bytes to replace, grows as it is decoded.
        {"JSON \"\\xE9...\", 16 MiB Latin-1",
         StringAnswer(200, std::string(16 * kMiB - 2, '\xE9'), "application/json; charset=ISO-8859-1")},
        {"JSON \"\\xFF...\", 16 MiB bad UTF-8", StringAnswer(200, std::string(16 * kMiB - 2, '\xFF'))},
        {"JSON \"\\u4E00...\", 16 MiB UTF-16", Utf16StringAnswer(8 * kMiB - 2, 0x4E00)},
    };

    const std::string program = KOVRA_PROGRAM_PATH;
    long floorKiB = 0;
    std::printf("peak RSS of \"sign --check\", the largest of %d runs (bound %ld MiB):\n", kRuns, kBoundKiB / 1024);
    for (const auto& [name, response] : scenarios) {
      long peak = 0;
      std::string error;
      for (int run = 0; run < kRuns; ++run) {
        Fixtures::TlsTestServer server(Fixtures::SharedTlsTestPki().Server.get(),
                                       Fixtures::SharedTlsTestPki().ServerKey.get());
        server.Enqueue(response);
        const Fixtures::ChildOutcome outcome =
            Measure({"--peak-rss-of", program, "sign", "--base-url", server.BaseAddress(), "--document-id", "1",
                     "--code", "c", "--p12", p12File, "--password-file", passwordFile, "--ca-file", caFile, "--check"});
        peak = std::max(peak, std::stol(outcome.Out));
        error = outcome.Error;
      }
      if (floorKiB == 0) {
        floorKiB = peak;
      }
      if (!error.empty() && error.back() == '\n') {
        error.pop_back();
      }
      if (constexpr std::size_t shown = 100; error.size() > shown) {
        error = error.substr(0, shown) + "...";
      }
      std::printf("  %-36s %7.1f MiB (floor %.1f MiB)%s  %s\n", name.c_str(), static_cast<double>(peak) / 1024.0,
                  static_cast<double>(floorKiB) / 1024.0, peak > kBoundKiB ? "  OVER THE BOUND" : "",
                  error.empty() ? "exit 0" : error.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bounded_answer_benchmark: %s\n", error.what());
    return 1;
  }
  return 0;
}
