// Writes the seeds of the PKCS#12 loader's fuzz target that the tests' own builder makes into the
// folder named by the only argument: one file for each way of protecting a file, and a few
// unprotected ones whose every byte reaches the loader. Iteration counts stay low so that the
// fuzzer runs fast; each file has the password the fuzz target tries, no password or the empty one.
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/test_pki.hpp"

namespace {

using namespace Zentravo::Kovra::Tests::Fixtures;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// The fuzz target's real password.
const std::string RealPassword = "kovra-fuzz";

// A count that DER writes in two bytes, so that changing its first byte reaches past the
// fuzz target's tight limits; one byte would only reach 127.
constexpr int TwoByteCount = 200;

// Valid at the instant the fuzz target evaluates certificates at, and for long after.
CertificateSpec LongLived(NameAttributes subject) {
  CertificateSpec spec;
  spec.Subject = std::move(subject);
  spec.NotBefore = sys_days{2000y / 1 / 1};
  spec.NotAfter = sys_days{2099y / 12 / 31};
  return spec;
}

Pkcs12Options Options(std::optional<std::string> password, Pkcs12Encryption keys, Pkcs12Encryption certificates,
                      const EVP_MD* macDigest, int iterations) {
  Pkcs12Options options;
  options.Password = std::move(password);
  options.KeyEncryption = keys;
  options.CertificateEncryption = certificates;
  options.MacDigest = macDigest;
  options.MacIterations = iterations;
  options.KeyIterations = iterations;
  options.CertificateIterations = iterations;
  return options;
}

void Write(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + (folder / name).string());
  }
  std::printf("%s: %zu bytes\n", name.c_str(), bytes.size());
}

void WriteSeeds(const std::filesystem::path& folder) {
  const EvpPkeyPtr rootKey = MakeEcKey();
  CertificateSpec rootSpec = LongLived({{"CN", "Fuzz Root CA"}});
  rootSpec.IsCa = true;
  const X509Ptr root = MakeX509(rootSpec, rootKey.get());

  // PBES2 with AES everywhere and a SHA-256 MAC; the signer comes with its CA, which has no key.
  {
    const EvpPkeyPtr key = MakeRsaKey(1024);
    CertificateSpec spec = LongLived({{"C", "PT"}, {"O", "Zentravo Fuzz"}, {"CN", "Ana Fuzz"}});
    spec.KeyUsage = "critical,digitalSignature,nonRepudiation";
    const X509Ptr signer = MakeX509(spec, key.get(), root.get(), rootKey.get());
    Write(folder, "builder_pbes2_aes",
          Pkcs12Builder(Options(RealPassword, Pkcs12Encryption::Aes256Pbkdf2, Pkcs12Encryption::Aes256Pbkdf2,
                                EVP_sha256(), TwoByteCount))
              .Add(root.get())
              .Add(signer.get(), key.get())
              .Build());
  }
  // As older tools write files: 3DES keys, RC2 certificates, a SHA-1 MAC whose count is
  // above the fuzz target's tight MacIterationLimit. No common name, and a key usage without
  // non-repudiation.
  {
    const EvpPkeyPtr key = MakeRsaKey(1024);
    CertificateSpec spec = LongLived({{"C", "PT"}, {"O", "Fuzz Org"}});
    spec.KeyUsage = "digitalSignature";
    const X509Ptr signer = MakeX509(spec, key.get());
    Pkcs12Options options =
        Options(RealPassword, Pkcs12Encryption::TripleDes, Pkcs12Encryption::Rc2_40, EVP_sha1(), TwoByteCount);
    options.MacIterations = 1'200;
    Write(folder, "builder_legacy_3des_rc2", Pkcs12Builder(std::move(options)).Add(signer.get(), key.get()).Build());
  }
  // No MAC: only the decryption tells a wrong password. An expired certificate whose name
  // holds a control character.
  {
    const EvpPkeyPtr key = MakeRsaKey(1024);
    CertificateSpec spec;
    spec.Subject = {{"CN", "Expired\x1BSigner"}};
    spec.NotBefore = sys_days{2000y / 1 / 1};
    spec.NotAfter = sys_days{2001y / 1 / 1};
    const X509Ptr signer = MakeX509(spec, key.get(), root.get(), rootKey.get());
    Pkcs12Options options = Options(RealPassword, Pkcs12Encryption::Aes256Pbkdf2, Pkcs12Encryption::Aes256Pbkdf2,
                                    EVP_sha256(), TwoByteCount);
    options.WithMac = false;
    Write(folder, "builder_no_mac", Pkcs12Builder(std::move(options)).Add(signer.get(), key.get()).Build());
  }
  // The empty password, an EC key and certificates in plain data.
  {
    const EvpPkeyPtr key = MakeEcKey();
    const X509Ptr signer = MakeX509(LongLived({{"CN", "EC Signer"}}), key.get(), root.get(), rootKey.get());
    Write(folder, "builder_empty_password",
          Pkcs12Builder(Options(std::string(), Pkcs12Encryption::Aes256Pbkdf2, Pkcs12Encryption::None, EVP_sha256(), 8))
              .Add(signer.get(), key.get())
              .Build());
  }
  // No password at all and nothing encrypted, a SHA-512 MAC, no local key identifiers. The
  // subject has only an organisation, so the e-mail alternative name is its display name.
  {
    const EvpPkeyPtr key = MakeRsaKey(1024);
    CertificateSpec spec = LongLived({{"O", "Only Org"}});
    spec.SubjectAltEmails = {"fuzz@example.invalid"};
    const X509Ptr signer = MakeX509(spec, key.get());
    Pkcs12Options options = Options(std::nullopt, Pkcs12Encryption::None, Pkcs12Encryption::None, EVP_sha512(), 4);
    options.LocalKeyIds = false;
    Write(folder, "builder_no_password", Pkcs12Builder(std::move(options)).Add(signer.get(), key.get()).Build());
  }
  // Integrity by signature instead of a MAC, with two keyed certificates.
  {
    const EvpPkeyPtr keyA = MakeRsaKey(1024);
    const EvpPkeyPtr keyB = MakeRsaKey(1024);
    const X509Ptr signerA = MakeX509(LongLived({{"CN", "Signer A"}}), keyA.get(), root.get(), rootKey.get());
    const X509Ptr signerB = MakeX509(LongLived({{"CN", "Signer B"}}), keyB.get(), root.get(), rootKey.get());
    Write(folder, "builder_signed",
          Pkcs12Builder(Options(RealPassword, Pkcs12Encryption::TripleDes, Pkcs12Encryption::Aes256Pbkdf2, EVP_sha256(),
                                TwoByteCount))
              .Add(signerA.get(), keyA.get())
              .Add(signerB.get(), keyB.get())
              .SignWith(root.get(), rootKey.get())
              .Build());
  }
  // Nothing protected at all: no MAC, no password, nothing encrypted, so that every change to
  // the bags and certificates reaches the loader and the rules. A signer issued by the CA with
  // alternative names on both sides, the CA, and a second signer whose common name is blank.
  {
    const EvpPkeyPtr key = MakeRsaKey(1024);
    CertificateSpec spec = LongLived({{"C", "PT"}, {"OU", "Unit"}, {"CN", "Plain Signer"}});
    spec.KeyUsage = "nonRepudiation";
    spec.SubjectAltEmails = {"plain@example.invalid"};
    spec.IssuerAltEmails = {"ca@example.invalid"};
    const X509Ptr signer = MakeX509(spec, key.get(), root.get(), rootKey.get());
    const EvpPkeyPtr blankKey = MakeEcKey();
    const X509Ptr blank = MakeX509(LongLived({{"O", "Blank Org"}, {"CN", "   "}}), blankKey.get());
    Pkcs12Options options = Options(std::nullopt, Pkcs12Encryption::None, Pkcs12Encryption::None, EVP_sha256(), 1);
    options.WithMac = false;
    Write(folder, "builder_plain",
          Pkcs12Builder(std::move(options))
              .Add(signer.get(), key.get())
              .Add(root.get())
              .Add(blank.get(), blankKey.get())
              .Build());
  }
  // More certificates than the tight MaxCertificates and more keys than the tight MaxKeys,
  // unprotected, so that a change to any bag moves the file across those limits.
  {
    Pkcs12Options options = Options(std::nullopt, Pkcs12Encryption::None, Pkcs12Encryption::None, EVP_sha256(), 1);
    options.WithMac = false;
    options.LocalKeyIds = false;
    Pkcs12Builder builder(std::move(options));
    for (int i = 0; i < 5; ++i) {
      const EvpPkeyPtr key = MakeEcKey();
      builder.Add(MakeX509(LongLived({{"CN", "S" + std::to_string(i)}}), key.get()).get(), key.get());
    }
    for (int i = 0; i < 4; ++i) {
      builder.Add(root.get());
    }
    Write(folder, "builder_many_bags", builder.Build());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  try {
    WriteSeeds(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
