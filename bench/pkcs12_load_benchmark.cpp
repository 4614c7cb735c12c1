// Loading a PKCS#12 file with the loader, which walks the bags itself to enforce its limits,
// against OpenSSL's PKCS12_parse on the same bytes. The loader should cost at most 10% more.

#include <benchmark/benchmark.h>
#include <openssl/pkcs12.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/certificates/pkcs12_loader.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using Zentravo::Kovra::Core::Certificates::Pkcs12LoadStatus;
using Zentravo::Kovra::Core::Certificates::Pkcs12Loader;
using namespace Zentravo::Kovra::Tests::Fixtures;

constexpr const char* Password = "benchmark password";
constexpr int Iterations = 2048;

// A 2048-bit RSA key and its certificate, key and certificates encrypted with AES-256-CBC
// under PBKDF2, MAC with SHA-256; 2,048 iterations everywhere.
const std::vector<std::uint8_t>& File() {
  static const std::vector<std::uint8_t> file = [] {
    Pkcs12Options options;
    options.Password = Password;
    options.MacIterations = Iterations;
    options.KeyIterations = Iterations;
    options.CertificateIterations = Iterations;
    const EvpPkeyPtr key = SharedRsaKey(2048);
    const X509Ptr certificate = MakeX509(CertificateSpec{}, key.get());
    return Pkcs12Builder(options).Add(certificate.get(), key.get()).Build();
  }();
  return file;
}

void BM_Pkcs12LoaderLoad(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = File();
  for (auto _ : state) {
    auto result = Pkcs12Loader::Load(file, Password);
    if (result.Status() != Pkcs12LoadStatus::Loaded || result.Certificates().size() != 1) {
      state.SkipWithError("the loader did not load the file");
      break;
    }
    benchmark::DoNotOptimize(result.Certificates().front().get());
  }
}

void BM_OpenSslPkcs12Parse(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = File();
  for (auto _ : state) {
    const unsigned char* cursor = file.data();
    PKCS12* pfx = d2i_PKCS12(nullptr, &cursor, static_cast<long>(file.size()));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    const int parsed = pfx != nullptr ? PKCS12_parse(pfx, Password, &key, &certificate, nullptr) : 0;
    benchmark::DoNotOptimize(key);
    EVP_PKEY_free(key);
    X509_free(certificate);
    PKCS12_free(pfx);
    if (parsed != 1) {
      state.SkipWithError("PKCS12_parse did not load the file");
      break;
    }
  }
}

BENCHMARK(BM_Pkcs12LoaderLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslPkcs12Parse)->Unit(benchmark::kMillisecond);

// Prints what the console reporter prints, then the loader's overhead over PKCS12_parse.
class OverheadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark; a single run stands for itself.
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintOverhead() const {
    const auto loader = times_.find("BM_Pkcs12LoaderLoad");
    const auto parse = times_.find("BM_OpenSslPkcs12Parse");
    if (loader == times_.end() || parse == times_.end() || parse->second <= 0) {
      return;
    }
    const double ratio = loader->second / parse->second;
    std::cout << "Pkcs12Loader::Load / PKCS12_parse = " << ratio << " (overhead " << (ratio - 1.0) * 100.0
              << "%, target within 10%)\n";
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintOverhead();
  benchmark::Shutdown();
  return 0;
}
