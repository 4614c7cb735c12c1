#include "app/cli/server/trust_roots.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "app/cli/server/response_limits.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/openssl_memory.hpp"
#include "core/runtime/secret_file.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Certificates::X509Ptr;
using Core::Runtime::CryptographicException;
using Core::Runtime::FileNotFoundException;
using Core::Runtime::FileReadException;
using Core::Runtime::FileReadFailure;
using Core::Runtime::IOException;
using Core::Runtime::SecureBuffer;
using Core::Runtime::UniqueHandle;

using OpenSslText = Core::Runtime::OpenSslMemory<char>;
using OpenSslBytes = Core::Runtime::OpenSslMemory<unsigned char>;

// A system's whole CA bundle is a few hundred KiB; this is far more, and still little memory
// for a file named by the user or the environment, which may as well be /dev/zero.
constexpr std::size_t kMaxTrustRootFileBytes = std::size_t{16} * 1024 * 1024;
// Every PEM block lies within the file, so its length always fits OpenSSL's int.
static_assert(kMaxTrustRootFileBytes <= static_cast<std::size_t>(std::numeric_limits<int>::max()));

// Read to its end like a file, so that `--ca-file <(…)` works as for the other files the
// command line reads.
SecureBuffer ReadFile(const std::string& path) {
  try {
    return Core::Runtime::ReadSecretFile(path, kMaxTrustRootFileBytes, Core::Runtime::Streams::Read);
  } catch (const FileReadException& error) {
    switch (error.Failure()) {
      case FileReadFailure::Missing:
        throw FileNotFoundException(error.Message());
      case FileReadFailure::TooLarge:
        throw IOException("The trust-root file '" + path + "' is larger than the limit of " +
                          ByteLimitText(kMaxTrustRootFileBytes) + ".");
      case FileReadFailure::Denied:
        throw IOException("Cannot open the file '" + path + "': " + std::strerror(EACCES) + ".");
      case FileReadFailure::Directory:
      case FileReadFailure::NotRegular:
      case FileReadFailure::Failed:
        break;
    }
    throw IOException("Cannot read the file '" + path + "'.");
  }
}

constexpr std::string_view kBeginLine = "-----BEGIN ";
constexpr std::string_view kEndLine = "-----END ";
constexpr std::string_view kLabelEnd = "-----";

// One line of the text without its line break, and where the next one starts.
struct Line {
  std::string_view Text;
  std::size_t Next = 0;
};

Line LineAt(std::string_view text, std::size_t start) noexcept {
  const std::size_t end = text.find('\n', start);
  std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return {line, end == std::string_view::npos ? text.size() : end + 1};
}

// The label of a "-----BEGIN label-----" line, or nothing for any other line.
std::optional<std::string_view> BeginLabel(std::string_view line) noexcept {
  if (!line.starts_with(kBeginLine) || !line.ends_with(kLabelEnd) ||
      line.size() < kBeginLine.size() + kLabelEnd.size()) {
    return std::nullopt;
  }
  return line.substr(kBeginLine.size(), line.size() - kBeginLine.size() - kLabelEnd.size());
}

X509Ptr DecodeCertificateBlock(std::string_view block, const std::string& path) {
  // Within the file's limit, which the int holds.
  const UniqueHandle<BIO, BIO_free> bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
  if (!bio) {
    throw CryptographicException::FromOpenSsl("Cannot read the trust roots");
  }
  char* rawName = nullptr;
  char* rawHeader = nullptr;
  unsigned char* rawData = nullptr;
  long length = 0;
  ERR_clear_error();
  const int read = PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length);
  const OpenSslText name(rawName);
  const OpenSslText header(rawHeader);
  const OpenSslBytes data(rawData);
  if (read == 0) {
    throw CryptographicException::FromOpenSsl("Malformed PEM block in '" + path + "'");
  }
  const unsigned char* cursor = data.get();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, length));
  if (!certificate || cursor != data.get() + length) {
    throw CryptographicException::FromOpenSsl("Malformed certificate in '" + path + "'");
  }
  return certificate;
}

// The blocks are found line by line here, so that only certificate blocks reach OpenSSL's
// decoder: a key or a parameter block beside the roots is passed over whatever it holds.
TrustRoots ParsePemCertificates(std::string_view text, const std::string& path) {
  TrustRoots roots;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t blockStart = position;
    const Line begin = LineAt(text, position);
    position = begin.Next;
    const std::optional<std::string_view> label = BeginLabel(begin.Text);
    if (!label) {
      continue;  // text around the blocks
    }
    std::optional<std::size_t> blockEnd;
    while (position < text.size() && !blockEnd) {
      const Line line = LineAt(text, position);
      position = line.Next;
      if (line.Text.starts_with(kEndLine)) {
        blockEnd = position;
      }
    }
    if (!blockEnd) {
      // As OpenSSL's reader reports it: library and reason packed into the code.
      throw CryptographicException("Malformed PEM block in '" + path + "': no END line",
                                   static_cast<std::int32_t>(ERR_PACK(ERR_LIB_PEM, 0, PEM_R_BAD_END_LINE)));
    }
    if (*label == PEM_STRING_X509) {
      roots.push_back(DecodeCertificateBlock(text.substr(blockStart, *blockEnd - blockStart), path));
    }
  }
  return roots;
}

}  // namespace

std::optional<TrustRoots> LoadTrustRoots(const std::optional<std::string>& path) {
  std::string file;
  if (path) {
    file = *path;
  } else if (const char* fromEnvironment = std::getenv("SSL_CERT_FILE"); fromEnvironment != nullptr) {
    file = fromEnvironment;
  }
  if (file.empty()) {
    return std::nullopt;
  }
  const SecureBuffer content = ReadFile(file);
  return ParsePemCertificates(content.View(), file);
}

}  // namespace Zentravo::Kovra::Cli
