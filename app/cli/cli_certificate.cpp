#include "app/cli/cli_certificate.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "core/runtime/ascii_case.hpp"
#include "app/cli/cli_usage_exception.hpp"
#include "app/cli/console/console_prompts.hpp"
#include "app/cli/console/terminal_console.hpp"
#include "core/certificates/pkcs12_loader.hpp"
#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/hex.hpp"
#include "core/runtime/record_text.hpp"
#include "core/runtime/secret_file.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::EqualsIgnoringAsciiCase;

using Core::Certificates::Certificate;
using Core::Certificates::CertificateOrigin;
using Core::Certificates::Pkcs12Loader;
using Core::Certificates::Pkcs12LoadResult;
using Core::Certificates::Pkcs12LoadStatus;
using Core::Certificates::X509Ptr;
using Core::Protocol::KovraException;
using Core::Runtime::FileReadFailure;
using Core::Runtime::SecureBuffer;
using Core::Runtime::UniqueHandle;

// ---- Files -------------------------------------------------------------------------------

// A password is typed text: a file far larger than any certificate file is no password file,
// and a device that never ends (/dev/zero) must not fill the memory.
constexpr std::size_t MaxPasswordFileBytes = Pkcs12Loader::MaxFileBytes;

enum class FileKind { Certificate, Password };

// The whole file, wiped when it goes: a PKCS#12 file may hold a key in the clear, a password
// file holds a password. The user may name a pipe for either (`<(…)`, /dev/stdin). Failures
// come in the platform's words, except that beyond its limit a certificate file gets the
// loader's own too-large error, raised without reading on.
SecureBuffer ReadWholeFile(const std::string& path, FileKind kind) {
  const std::size_t maxBytes = kind == FileKind::Certificate ? Pkcs12Loader::MaxFileBytes : MaxPasswordFileBytes;
  try {
    return Core::Runtime::ReadSecretFile(path, maxBytes, Core::Runtime::Streams::Read);
  } catch (const Core::Runtime::FileReadException& error) {
    switch (error.Failure()) {
      case FileReadFailure::Missing:
        throw Core::Runtime::FileNotFoundException(error.Message());
      case FileReadFailure::Directory:
      case FileReadFailure::Denied:
        throw Core::Runtime::UnauthorizedAccessException(error.Message());
      case FileReadFailure::TooLarge:
        if (kind == FileKind::Certificate) {
          throw KovraException::InvalidArgument("The certificate file is too large.");
        }
        throw;
      case FileReadFailure::NotRegular:
      case FileReadFailure::Failed:
        throw;
    }
    throw;
  }
}

// ---- Password files ----------------------------------------------------------------------

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// U+FFFD, the Unicode replacement character, stands in for input that cannot be decoded.
constexpr char32_t Replacement = 0xFFFD;

bool StartsWith(std::string_view bytes, std::initializer_list<unsigned char> prefix) noexcept {
  if (bytes.size() < prefix.size()) {
    return false;
  }
  std::size_t index = 0;
  for (const unsigned char expected : prefix) {
    // Plain char may be signed, in which case the byte 0xEF would read as -17 and fail to equal
    // 239; the cast makes the comparison one of byte values.
    if (static_cast<unsigned char>(bytes[index++]) != expected) {
      return false;
    }
  }
  return true;
}

// The encoding a byte-order mark names, and the mark's length; UTF-8 without a mark.
std::pair<TextEncoding, std::size_t> DetectEncoding(std::string_view bytes) noexcept {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    return {TextEncoding::Utf8, 3};
  }
  // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 little-endian mark, so
  // it must be tested first. In the opposite order FF FE 00 00 would be taken for UTF-16 followed
  // by a null character.
  if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
    return {TextEncoding::Utf32Le, 4};
  }
  if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
    return {TextEncoding::Utf32Be, 4};
  }
  if (StartsWith(bytes, {0xFF, 0xFE})) {
    return {TextEncoding::Utf16Le, 2};
  }
  if (StartsWith(bytes, {0xFE, 0xFF})) {
    return {TextEncoding::Utf16Be, 2};
  }
  return {TextEncoding::Utf8, 0};
}

// Builds the unit from its most significant byte down. For the bytes 41 00 in little-endian order
// and width 2, it reads 00, then 41, and gives 0x0041. The caller must make sure that `at + width`
// does not pass the end.
std::uint32_t ReadUnit(std::string_view bytes, std::size_t at, std::size_t width, bool littleEndian) noexcept {
  std::uint32_t unit = 0;
  for (std::size_t index = 0; index < width; ++index) {
    const auto byte = static_cast<unsigned char>(bytes[at + (littleEndian ? width - 1 - index : index)]);
    unit = (unit << 8) | byte;
  }
  return unit;
}

void DecodeUtf32(std::string_view bytes, bool littleEndian, SecureBuffer& out) {
  std::size_t position = 0;
  while (position + 4 <= bytes.size()) {
    const std::uint32_t unit = ReadUnit(bytes, position, 4, littleEndian);
    position += 4;
    out.AppendCodePoint(Core::Runtime::Text::IsSurrogate(unit) || unit > 0x10FFFF ? Replacement : unit);
  }
  if (position < bytes.size()) {
    out.AppendCodePoint(Replacement);
  }
}

SecureBuffer DecodePasswordFile(std::string_view bytes) {
  const auto [encoding, markLength] = DetectEncoding(bytes);
  const std::string_view text = bytes.substr(markLength);
  SecureBuffer password;
  switch (encoding) {
    case TextEncoding::Utf8:
      // One U+FFFD for each maximal ill-formed subpart, as a text reader does: a character
      // cut short after two of its three bytes is one replacement.
      Core::Runtime::Text::ForEachReplacedPiece(text, Core::Runtime::Text::Replacement::PerSubpart,
                                                [&password](std::string_view piece) { password.Append(piece); });
      break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
      Core::Runtime::Text::ForEachUtf16CodePoint(text, encoding == TextEncoding::Utf16Be,
                                                 [&password](char32_t c) { password.AppendCodePoint(c); });
      break;
    case TextEncoding::Utf32Le:
    case TextEncoding::Utf32Be:
      DecodeUtf32(text, encoding == TextEncoding::Utf32Le, password);
      break;
  }
  // Every carriage return and line feed at the end goes; nothing else does.
  const std::size_t kept = password.View().find_last_not_of("\r\n");
  password.Resize(kept == std::string_view::npos ? 0 : kept + 1);
  return password;
}

// ---- PKCS#12 -----------------------------------------------------------------------------

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file's keyless certificates other than the leaf, last bag first. Keyed ones never
// join: they are released here, with their keys.
void AppendChainCertificates(std::span<const std::uint8_t> data, const std::optional<std::string_view>& password,
                             const Certificate& leaf, CliCertificate::CertificateList& chain) {
  Pkcs12LoadResult::CertificateList certificates = Pkcs12Loader::ReadCertificates(data, password);
  const std::string leafThumbprint = Thumbprint(leaf);
  for (auto certificate = certificates.rbegin(); certificate != certificates.rend(); ++certificate) {
    if ((*certificate)->HasPrivateKey()) {
      continue;
    }
    std::shared_ptr<Certificate> keyless = std::move(*certificate);
    if (Thumbprint(*keyless) != leafThumbprint) {
      chain.push_back(std::move(keyless));
    }
  }
}

// ---- Store -------------------------------------------------------------------------------

std::string NormalizeThumbprint(std::string_view thumbprint) {
  std::string normalized;
  for (const char c : thumbprint) {
    // Accepts thumbprints in the forms people copy: "AB:CD ef" becomes "ABCDef". Letter case is
    // left alone because the comparison ignores it.
    if (c != ':' && c != ' ') {
      normalized.push_back(c);
    }
  }
  return normalized;
}

using X509Stack = UniqueHandle<STACK_OF(X509), [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }>;

// The issuers above `chosen` as far as the system's trust and the current time let the
// chain be built, without any revocation check; whether the chain is valid does not matter.
void AppendStoreChain(const Certificate& chosen, CliCertificate::CertificateList& chain) {
  const UniqueHandle<X509_STORE, X509_STORE_free> store(X509_STORE_new());
  const UniqueHandle<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1) {
    throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot set up the chain builder");
  }
  // Chain building only reads the certificate (OpenSSL's API takes it without const).
  if (X509_STORE_CTX_init(context.get(), store.get(), const_cast<X509*>(chosen.Native()), nullptr) != 1) {
    throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot set up the chain builder");
  }
  // The verdict does not matter, so neither do the failures it leaves in OpenSSL's queue.
  static_cast<void>(X509_verify_cert(context.get()));
  ERR_clear_error();
  const X509Stack built(X509_STORE_CTX_get1_chain(context.get()));
  const int count = built ? sk_X509_num(built.get()) : 0;
  for (int index = 1; index < count; ++index) {
    X509* element = sk_X509_value(built.get(), index);
    if (X509_up_ref(element) != 1) {
      throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot reference a chain certificate");
    }
    chain.push_back(std::make_shared<Certificate>(X509Ptr(element)));
  }
}

}  // namespace

// ---- CliCertificate ----------------------------------------------------------------------

CliCertificate::CliCertificate(CertificateList chain, CertificateOrigin origin)
    : chain_(std::move(chain)), origin_(origin) {
  // The other methods rely on a first element and on non-null pointers, which they follow without
  // checking. A throw from here does not run ~CliCertificate, so Dispose does not meet a rejected
  // chain.
  if (chain_.empty()) {
    throw Core::Runtime::ArgumentException("The chain must hold the leaf certificate.", "chain");
  }
  for (const auto& certificate : chain_) {
    if (!certificate) {
      throw Core::Runtime::ArgumentException("The chain must not hold a null certificate.", "chain");
    }
  }
}

// Emptying `other` matters because its destructor disposes every certificate still in its chain,
// and those are now the ones held here.
CliCertificate::CliCertificate(CliCertificate&& other) noexcept
    : chain_(std::exchange(other.chain_, {})), origin_(other.origin_) {}

CliCertificate& CliCertificate::operator=(CliCertificate&& other) noexcept {
  // Without this test, assigning an object to itself would dispose the certificates it is meant to
  // keep.
  if (this != &other) {
    Dispose();
    chain_ = std::exchange(other.chain_, {});
    origin_ = other.origin_;
  }
  return *this;
}

CliCertificate::~CliCertificate() { Dispose(); }

// Disposes the certificate objects themselves, even if other shared pointers still refer to them.
// The list is not cleared, so it keeps its elements until it is replaced or destroyed.
void CliCertificate::Dispose() noexcept {
  for (const auto& certificate : chain_) {
    certificate->Dispose();
  }
}

bool CliCertificate::operator==(const CliCertificate& other) const {
  if (origin_ != other.origin_ || chain_.size() != other.chain_.size()) {
    return false;
  }
  for (std::size_t index = 0; index < chain_.size(); ++index) {
    // Compares the certificates by value, not by pointer, and in order: the same certificates
    // arranged differently are not equal.
    if (!(*chain_[index] == *other.chain_[index])) {
      return false;
    }
  }
  return true;
}

std::string CliCertificate::ToString() const {
  std::vector<std::string> chain;
  chain.reserve(chain_.size());
  for (const auto& certificate : chain_) {
    chain.push_back(certificate->ToString());
  }
  return Core::Runtime::RecordText("CliCertificate")
      .Add("Leaf", Leaf()->ToString())
      .Add("Chain", chain)
      .Add("Origin", Core::Certificates::ToString(origin_))
      .Text();
}

CliCertificate CliCertificate::FromPkcs12(const std::string& path, const std::optional<std::string>& passwordFile,
                                          bool fullChain) {
  TerminalConsole console;
  return FromPkcs12(path, passwordFile, fullChain, console);
}

CliCertificate CliCertificate::FromPkcs12(const std::string& path, const std::optional<std::string>& passwordFile,
                                          bool fullChain, IConsole& console) {
  const SecureBuffer file = ReadWholeFile(path, FileKind::Certificate);
  const std::span<const std::uint8_t> data = file.Octets();

  // Declared before the load result, so that on every way out the result is disposed first
  // and the password wiped after it.
  SecureBuffer password;
  const bool opensWithoutPassword = Pkcs12Loader::OpensWithoutPassword(data);
  if (!opensWithoutPassword) {
    std::optional<SecureBuffer> given = ReadPassword(passwordFile, FileName(path), console);
    if (!given) {
      throw CliUsageException("sem password: use --password-file");
    }
    password = std::move(*given);
  }

  std::optional<std::string_view> used = password.View();
  Pkcs12LoadResult loaded = Pkcs12Loader::Load(data, used);
  if (loaded.Status() == Pkcs12LoadStatus::WrongPassword && opensWithoutPassword) {
    // The file's MAC was made with no password at all, which PKCS#12 tells apart from the
    // empty one; it too opens without asking.
    used = std::nullopt;
    loaded = Pkcs12Loader::Load(data, used);
  }
  if (loaded.Status() == Pkcs12LoadStatus::WrongPassword) {
    throw KovraException(Core::Protocol::ErrorCodes::WrongPassword, "password errada");
  }

  // The loader lists the last keyed bag first: that one is the leaf, the others go now.
  Pkcs12LoadResult::CertificateList keyed = loaded.TakeCertificates();
  CertificateList chain{std::shared_ptr<Certificate>(std::move(keyed.front()))};
  keyed.clear();
  if (fullChain) {
    AppendChainCertificates(data, used, *chain.front(), chain);
  }
  return CliCertificate(std::move(chain), CertificateOrigin::File);
}

CliCertificate CliCertificate::FromStore(const std::string& thumbprint, bool fullChain) {
  return FromStore(thumbprint, fullChain, Core::Certificates::X509StoreCertificateSource());
}

CliCertificate CliCertificate::FromStore(const std::string& thumbprint, bool fullChain,
                                         const Core::Certificates::ICertificateSource& source) {
  const std::string wanted = NormalizeThumbprint(thumbprint);
  std::shared_ptr<Certificate> chosen;
  for (std::unique_ptr<Certificate>& certificate : source.GetCertificates()) {
    if (!chosen && EqualsIgnoringAsciiCase(Thumbprint(*certificate), wanted)) {
      chosen = std::move(certificate);
    } else {
      certificate.reset();
    }
  }
  if (!chosen) {
    throw CliUsageException("nenhum certificado com thumbprint " + thumbprint + " na loja do utilizador");
  }
  CertificateList chain{chosen};
  if (fullChain) {
    AppendStoreChain(*chosen, chain);
  }
  return CliCertificate(std::move(chain), CertificateOrigin::Store);
}

std::optional<SecureBuffer> CliCertificate::ReadPassword(const std::optional<std::string>& passwordFile,
                                                         std::string_view name) {
  TerminalConsole console;
  return ReadPassword(passwordFile, name, console);
}

std::optional<SecureBuffer> CliCertificate::ReadPassword(const std::optional<std::string>& passwordFile,
                                                         std::string_view name, IConsole& console) {
  if (!passwordFile) {
    return ConsolePrompts::ReadPasswordFromConsole(console, "Password de " + std::string(name) + ": ");
  }
  const SecureBuffer content = ReadWholeFile(*passwordFile, FileKind::Password);
  return DecodePasswordFile(content.View());
}

// ---- Thumbprint --------------------------------------------------------------------------

std::string Thumbprint(const Certificate& certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (X509_digest(certificate.Native(), EVP_sha1(), digest.data(), &length) != 1) {
    throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot compute the certificate thumbprint");
  }
  return Core::Runtime::HexText(std::span(digest).first(length), Core::Runtime::HexCase::Upper);
}

}  // namespace Zentravo::Kovra::Cli
