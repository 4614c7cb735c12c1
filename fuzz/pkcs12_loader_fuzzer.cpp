// Arbitrary bytes as a PKCS#12 file, through the loader the way its callers use it: whether
// the file opens without a password, then loads with no password, the empty password and a
// real one, each under tight limits and under the defaults; every certificate loaded goes
// through the acceptance rules and both display names. Beyond not crashing:
// - every load ends in one of the documented outcomes, and leaves OpenSSL's error queue empty;
// - a load yields only certificates with keys, and a wrong password yields none;
// - limits only ever refuse: a load the tight limits allow gives the same outcome under the
//   defaults, down to the certificates and their order;
// - a file with a MAC gets past it with at most one of the three passwords, and opens
//   without a password exactly when no password or the empty one gets past it;
// - the display names are valid UTF-8 with nothing unsafe to show.
//
// The MAC is checked before any limit applies, so a file declaring a huge MAC iteration count
// costs that much work for every password tried. Such a file is only decoded here: the MAC
// count is read from the file first, and past a ceiling the MAC checks are skipped.
#include <openssl/err.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_rejection.hpp"
#include "core/certificates/certificate_rules.hpp"
#include "core/certificates/detail/pkcs12_info.hpp"
#include "core/certificates/detail/pkcs12_mac.hpp"
#include "core/certificates/pkcs12_limits.hpp"
#include "core/certificates/pkcs12_load_result.hpp"
#include "core/certificates/pkcs12_loader.hpp"
#include "core/prompts/safe_text.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using Certificates::CertificateRejection;
using Certificates::CertificateRules;
using Certificates::Pkcs12Info;
using Certificates::Pkcs12IntegrityMode;
using Certificates::Pkcs12Limits;
using Certificates::Pkcs12Loader;
using Certificates::Pkcs12LoadStatus;
using Certificates::Pkcs12Mac;
using Bytes = std::vector<std::uint8_t>;

// The password of the seed corpus (fuzz/corpus/pkcs12_loader).
constexpr std::string_view RealPassword = "kovra-fuzz";

// Small enough that no load costs more than a few thousand iterations of key derivation,
// large enough for most seeds; a few seeds lie beyond one limit or another on purpose.
Pkcs12Limits TightLimits() {
  Pkcs12Limits limits;
  limits.MacIterationLimit = 1'000;
  limits.IndividualKdfIterationLimit = 1'000;
  limits.TotalKdfIterationLimit = 1'500;
  limits.MaxKeys = 4;
  limits.MaxCertificates = 8;
  return limits;
}

// Past this declared MAC iteration count the MAC checks are skipped. Above the tight
// MacIterationLimit, so that its refusal stays reachable.
constexpr std::int64_t MacIterationCeiling = 4'000;

// A fixed instant, so that a failing input fails the same way on any day; the seeds'
// certificates are valid at it, except the one that is meant to have expired.
constexpr std::chrono::system_clock::time_point EvaluationTime{std::chrono::seconds{1'900'000'000}};

constexpr std::string_view NotPkcs12 = "The file is not a PKCS#12 certificate file.";
constexpr std::string_view NoPrivateKey = "The certificate file has no private key.";
constexpr std::string_view LimitPrefix = "Unsupported PKCS#12 file (exceeds the loader limits): ";
constexpr std::string_view UnsupportedPrefix = "Unsupported PKCS#12 file: ";

void Require(bool condition, const char* invariant) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
  }
}

[[noreturn]] void Unexpected(const char* where, const std::exception& error) {
  std::fprintf(stderr, "unexpected exception from %s: %s\n", where, error.what());
  std::abort();
}

void RequireEmptyErrorQueue(const char* invariant) { Require(ERR_peek_error() == 0, invariant); }

// What one load gave, comparable across limits.
struct Outcome {
  enum class Kind { Loaded, WrongPassword, Refused, MacUnchecked };
  Kind What = Kind::Refused;
  std::string Code;
  std::string Message;
  std::vector<Bytes> Certificates;  // DER, in the result's order

  [[nodiscard]] bool IsLimitRefusal() const { return What == Kind::Refused && Message.starts_with(LimitPrefix); }
  [[nodiscard]] bool PassedMac() const { return What == Kind::Loaded || What == Kind::Refused; }
  [[nodiscard]] bool operator==(const Outcome&) const = default;
};

void CheckDisplayName(const std::string& name) {
  Require(Runtime::Text::IsValidUtf8(name), "a display name is valid UTF-8");
  Require(!Prompts::SafeText::ContainsUnsafe(name), "a display name holds nothing unsafe to show");
}

void CheckCertificate(const Certificates::Certificate& certificate) {
  Require(!certificate.IsDisposed() && certificate.HasPrivateKey(), "every loaded certificate carries its key");
  const CertificateRejection verdict = CertificateRules::Evaluate(certificate, EvaluationTime);
  Require(verdict >= CertificateRejection::None && verdict <= CertificateRejection::Unreadable,
          "the verdict is one of the rejections");
  Require(verdict != CertificateRejection::NoPrivateKey, "a loaded certificate is never refused for a missing key");
  CheckDisplayName(CertificateRules::SubjectDisplayName(certificate));
  CheckDisplayName(CertificateRules::IssuerDisplayName(certificate));
  RequireEmptyErrorQueue("the rules leave OpenSSL's error queue empty");
}

Outcome Load(std::span<const std::uint8_t> data, std::optional<std::string_view> password,
             const std::optional<Pkcs12Limits>& limits, std::optional<Pkcs12IntegrityMode> mode) {
  Outcome outcome;
  try {
    const Certificates::Pkcs12LoadResult result = Pkcs12Loader::Load(data, password, limits);
    RequireEmptyErrorQueue("the loader leaves OpenSSL's error queue empty");
    Require(mode.has_value(), "only a file that decodes loads");
    if (result.Status() == Pkcs12LoadStatus::WrongPassword) {
      Require(result.Certificates().empty(), "a wrong password yields no certificate");
      outcome.What = Outcome::Kind::WrongPassword;
      return outcome;
    }
    Require(result.Status() == Pkcs12LoadStatus::Loaded, "the status is Loaded or WrongPassword");
    Require(!result.Certificates().empty(), "a loaded result holds a certificate");
    outcome.What = Outcome::Kind::Loaded;
    for (const auto& certificate : result.Certificates()) {
      Require(certificate != nullptr, "a loaded result holds no null certificate");
      CheckCertificate(*certificate);
      outcome.Certificates.push_back(certificate->Der());
    }
    return outcome;
  } catch (const Protocol::KovraException& error) {
    RequireEmptyErrorQueue("the loader leaves OpenSSL's error queue empty");
    outcome.What = Outcome::Kind::Refused;
    outcome.Code = error.Code();
    outcome.Message = error.Message();
  } catch (const Runtime::CryptographicException& error) {
    RequireEmptyErrorQueue("the loader leaves OpenSSL's error queue empty");
    Require(mode == Pkcs12IntegrityMode::Password, "only a MAC that cannot be checked raises a cryptographic error");
    outcome.What = Outcome::Kind::MacUnchecked;
    outcome.Message = error.Message();
    return outcome;
  } catch (const std::exception& error) {
    Unexpected("Load", error);
  }

  const std::string_view message = outcome.Message;
  if (!mode) {
    Require(outcome.Code == Protocol::ErrorCodes::InvalidArgument && message == NotPkcs12,
            "a file that does not decode is not a PKCS#12 file to the loader either");
  } else if (outcome.Code == Protocol::ErrorCodes::NoPrivateKey) {
    Require(message == NoPrivateKey, "the missing key has its fixed message");
  } else {
    Require(outcome.Code == Protocol::ErrorCodes::InvalidArgument, "a refusal is an invalid argument");
    Require(message.starts_with(LimitPrefix) || message.starts_with(UnsupportedPrefix),
            "a decoded file is refused only for its limits or as unsupported");
    Require(message.starts_with(LimitPrefix) || mode == Pkcs12IntegrityMode::Password,
            "without a MAC a failed decryption is a wrong password");
  }
  return outcome;
}

// Tight limits first. Only when they allow the load do the defaults run too, at no more cost;
// a file that asks for more than the tight limits is not taken on to the defaults, since
// that is the work the limits are there to refuse.
Outcome LoadUnderBothLimits(std::span<const std::uint8_t> data, std::optional<std::string_view> password,
                            std::optional<Pkcs12IntegrityMode> mode) {
  const Outcome tight = Load(data, password, TightLimits(), mode);
  if (!tight.IsLimitRefusal()) {
    const Outcome defaults = Load(data, password, std::nullopt, mode);
    Require(defaults == tight, "within the tight limits the default limits change nothing");
  }
  return tight;
}

// Whether the file opens without a password, or the exception type it raised.
enum class Opens { Yes, No, NotPkcs12, MacUnchecked };

Opens OpensWithoutPassword(std::span<const std::uint8_t> data) {
  try {
    const bool opens = Pkcs12Loader::OpensWithoutPassword(data);
    RequireEmptyErrorQueue("OpensWithoutPassword leaves OpenSSL's error queue empty");
    return opens ? Opens::Yes : Opens::No;
  } catch (const Protocol::KovraException& error) {
    Require(error.Code() == Protocol::ErrorCodes::InvalidArgument && error.Message() == NotPkcs12,
            "OpensWithoutPassword fails only for a file that is not PKCS#12 or a MAC it cannot check");
    return Opens::NotPkcs12;
  } catch (const Runtime::CryptographicException&) {
    return Opens::MacUnchecked;
  } catch (const std::exception& error) {
    Unexpected("OpensWithoutPassword", error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  if (file.size() > Pkcs12Loader::MaxFileBytes) {
    return 0;  // refused by its size before anything is decoded
  }

  std::optional<Pkcs12IntegrityMode> mode;
  std::int64_t macIterations = 0;
  try {
    const Pkcs12Info info = Pkcs12Info::Decode(file);
    mode = info.Mode();
    if (mode == Pkcs12IntegrityMode::Password) {
      macIterations = Pkcs12Mac::Iterations(info);
    }
  } catch (const Protocol::KovraException& error) {
    Require(error.Message() == NotPkcs12, "a file that does not decode is not a PKCS#12 file");
  } catch (const std::exception& error) {
    Unexpected("Pkcs12Info::Decode", error);
  }
  ERR_clear_error();

  if (mode == Pkcs12IntegrityMode::Password && macIterations > MacIterationCeiling) {
    return 0;
  }

  const Opens opens = OpensWithoutPassword(file);
  const Outcome noPassword = LoadUnderBothLimits(file, std::nullopt, mode);
  const Outcome emptyPassword = LoadUnderBothLimits(file, std::string_view(""), mode);
  const Outcome realPassword = LoadUnderBothLimits(file, RealPassword, mode);

  if (!mode) {
    Require(opens == Opens::NotPkcs12, "OpensWithoutPassword refuses what does not decode");
    return 0;
  }
  Require(opens != Opens::NotPkcs12, "OpensWithoutPassword decodes what the loader decodes");
  if (mode != Pkcs12IntegrityMode::Password) {
    Require(opens == Opens::No, "a file without a MAC does not open without a password");
    return 0;
  }
  const bool macUnchecked = noPassword.What == Outcome::Kind::MacUnchecked;
  Require(macUnchecked == (opens == Opens::MacUnchecked) &&
              macUnchecked == (emptyPassword.What == Outcome::Kind::MacUnchecked) &&
              macUnchecked == (realPassword.What == Outcome::Kind::MacUnchecked),
          "a MAC that cannot be checked fails the same for every password");
  if (macUnchecked) {
    return 0;
  }
  const int passed = int{noPassword.PassedMac()} + int{emptyPassword.PassedMac()} + int{realPassword.PassedMac()};
  Require(passed <= 1, "at most one of three different passwords gets past a MAC");
  Require((opens == Opens::Yes) == (noPassword.PassedMac() || emptyPassword.PassedMac()),
          "a file opens without a password exactly when no password or the empty one gets past its MAC");
  return 0;
}
