/*
 * Loads extra root certificates in three steps: choose the path, read the whole file into memory,
 * then parse it block by block into owning pointers. The result is all or nothing, since an
 * exception at one block also releases the certificates gathered before it.
 */
#include "app/cli/trust_roots.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Certificates::X509Ptr;
using Core::Runtime::CryptographicException;
using Core::Runtime::FileNotFoundException;
using Core::Runtime::IOException;

struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
// PEM_read_bio allocates its outputs with OpenSSL's allocator, so they must go back through
// OPENSSL_free.
struct OpenSslDeleter {
  void operator()(void* memory) const noexcept { OPENSSL_free(memory); }
};
using OpenSslText = std::unique_ptr<char, OpenSslDeleter>;
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslDeleter>;

std::string ReadFile(const std::string& path) {
  // Cleared so that an ENOENT left by an earlier call cannot select the wrong exception below.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw FileNotFoundException("Could not find file '" + path + "'.");
    }
    throw IOException("Cannot open the file '" + path + "': " + std::strerror(errno) + ".");
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw IOException("Cannot read the file '" + path + "'.");
  }
  return text;
}

TrustRoots ParsePemCertificates(const std::string& text, const std::string& path) {
  // The BIO reads the text in place without copying it, so the text must outlive the BIO.
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    throw CryptographicException::FromOpenSsl("Cannot read the trust roots");
  }
  TrustRoots roots;
  for (;;) {
    char* rawName = nullptr;
    char* rawHeader = nullptr;
    unsigned char* rawData = nullptr;
    long length = 0;
    // Leaves only this round's errors in the queue for the test after a failed read.
    ERR_clear_error();
    const int read = PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length);
    // Owned before any check, so that the skip and the throws below free all three.
    const OpenSslText name(rawName);
    const OpenSslText header(rawHeader);
    const OpenSslBytes data(rawData);
    if (read == 0) {
      const unsigned long error = ERR_peek_last_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
        ERR_clear_error();  // no further block: the end of the file
        return roots;
      }
      throw CryptographicException::FromOpenSsl("Malformed PEM block in '" + path + "'");
    }
    if (std::string_view(name.get()) != PEM_STRING_X509) {
      continue;
    }
    const unsigned char* cursor = data.get();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, length));
    // d2i_X509 moves the cursor past what it parsed. A 900-byte block whose certificate ends at
    // byte 898 is refused for its two trailing bytes.
    if (!certificate || cursor != data.get() + length) {
      throw CryptographicException::FromOpenSsl("Malformed certificate in '" + path + "'");
    }
    roots.push_back(std::move(certificate));
  }
}

}  // namespace

// A given path wins even when empty, so passing "" also keeps SSL_CERT_FILE from being used.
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
  return ParsePemCertificates(ReadFile(file), file);
}

}  // namespace Zentravo::Kovra::Cli
