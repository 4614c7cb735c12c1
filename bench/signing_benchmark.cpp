// SignHashes over 50 hashes with a 2048-bit key against the floor it cannot go below: 50
// raw PKCS#1 v1.5 signatures over SHA-256 with OpenSSL, each verified, on the same key.
// The service's own share (key reference, base64, the result) should stay within 5%.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "core/certificates/session_certificate.hpp"
#include "core/host/signing_service.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/runtime/unique_handle.hpp"
#include "core/signing/validated_sign_request.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using namespace Zentravo::Kovra::Tests::Fixtures;

// Both benchmarks make this many signatures per iteration and multiply their iterations by it for
// the item count, so their items per second compare directly.
constexpr int HashCount = 50;

using CtxPtr = Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Built on the first call and kept until exit. Both benchmarks fetch it before their timed loops,
// so they share one key and neither loop pays for creating the certificate.
const Certificates::SessionCertificate& SigningCertificate() {
  static const Certificates::SessionCertificate certificate("benchmark", MakeCertificate(CertificateSpec{}, SharedRsaKey(2048)),
                                                            Certificates::CertificateOrigin::File);
  return certificate;
}

// Hash i is filled with the byte i, so hash 3 is 03 03 03 and so on; the cast keeps the hashes
// distinct for counts up to 256. Hashes and document names are added in pairs, so they match by
// index.
const Signing::ValidatedSignRequest& Request() {
  static const Signing::ValidatedSignRequest request = [] {
    std::vector<Signing::ValidatedHash> hashes;
    std::vector<std::string> documents;
    for (int i = 0; i < HashCount; ++i) {
      Signing::ValidatedHash::HashBytes hash{};
      hash.fill(static_cast<std::uint8_t>(i));
      hashes.emplace_back("hash-" + std::to_string(i), hash);
      documents.push_back("Document " + std::to_string(i) + ".pdf");
    }
    return Signing::ValidatedSignRequest("benchmark", std::move(hashes), std::move(documents));
  }();
  return request;
}

void BM_SignHashes(benchmark::State& state) {
  const Certificates::SessionCertificate& certificate = SigningCertificate();
  const Signing::ValidatedSignRequest& request = Request();
  for (auto _ : state) {
    const Protocol::SignResult result =
        Host::SigningService::SignHashes(certificate, request, *Prompts::NoSigningActivity::Instance());
    benchmark::DoNotOptimize(result.Signatures().data());
  }
  state.SetItemsProcessed(state.iterations() * HashCount);
}

// Gives a context ready to sign or verify, depending on `init`, or null when a step fails. `init`
// must come first, because OpenSSL accepts the padding and digest settings only once the operation
// is chosen. Naming SHA-256 makes OpenSSL take the input as a finished digest and wrap it in a
// DigestInfo, not hash it again.
CtxPtr Pkcs1Sha256(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  CtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context || init(context.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) <= 0) {
    return nullptr;
  }
  return context;
}

void BM_RawSignAndVerify(benchmark::State& state) {
  // Borrowed from the static certificate, so it is not freed here.
  EVP_PKEY* key = SigningCertificate().Certificate().PrivateKey();
  const Signing::ValidatedSignRequest& request = Request();
  // Room for keys up to 4096 bits; a 2048-bit key fills 256 of the 512 bytes.
  std::array<std::uint8_t, 512> signature{};
  for (auto _ : state) {
    for (const Signing::ValidatedHash& hash : request.Hashes()) {
      const CtxPtr signer = Pkcs1Sha256(key, EVP_PKEY_sign_init);
      // Goes into EVP_PKEY_sign as the buffer's capacity and comes back as the signature's length,
      // which the verification needs.
      std::size_t length = signature.size();
      const CtxPtr verifier = Pkcs1Sha256(key, EVP_PKEY_verify_init);
      // Verification gives 1 only for a match, 0 for a mismatch and possibly a negative value for
      // an error, hence the comparison with 1.
      if (!signer || !verifier ||
          EVP_PKEY_sign(signer.get(), signature.data(), &length, hash.Hash().data(), hash.Hash().size()) <= 0 ||
          EVP_PKEY_verify(verifier.get(), signature.data(), length, hash.Hash().data(), hash.Hash().size()) != 1) {
        state.SkipWithError("OpenSSL could not sign and verify");
        return;
      }
      benchmark::DoNotOptimize(signature.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * HashCount);
}

// The reporter stores times in the unit registered here, so both benchmarks must keep milliseconds
// for its labels to hold.
BENCHMARK(BM_SignHashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSignAndVerify)->Unit(benchmark::kMillisecond);

// Prints the service's cost over the floor once both have run.
class OverheadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the median stands for the benchmark; without, its one run does.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) {
        continue;
      }
      Measure* const measure = run.run_name.function_name == "BM_SignHashes"         ? &service_
                               : run.run_name.function_name == "BM_RawSignAndVerify" ? &floor_
                                                                                     : nullptr;
      // A median replaces a single run's time, and no later single run replaces a median. Without
      // one, the last run reported stands.
      if (measure != nullptr && (median || !measure->FromMedian)) {
        *measure = {run.GetAdjustedRealTime(), median};
      }
    }
  }

  // Runs after the last report, when both times are in. A time still at zero, as when a filter
  // left a benchmark out, suppresses the line and avoids dividing by zero. For example, 31.5 ms
  // over a floor of 30 ms prints an overhead of 5%.
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (service_.Milliseconds > 0 && floor_.Milliseconds > 0) {
      std::cout << "SignHashes " << service_.Milliseconds << " ms, floor " << floor_.Milliseconds << " ms, overhead "
                << (service_.Milliseconds / floor_.Milliseconds - 1.0) * 100.0 << "% (target: within 5%)\n";
    }
  }

 private:
  struct Measure {
    double Milliseconds = 0;
    bool FromMedian = false;
  };
  Measure service_;
  Measure floor_;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags it recognises from argv, so what the next check finds is unknown.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
