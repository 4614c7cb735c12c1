#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/console/console.hpp"
#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_origin.hpp"
#include "core/certificates/certificate_source.hpp"
#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Cli {

// The one certificate a command-line run signs with or lists, with the rest of its chain
// when that was asked for. It owns every certificate of Chain, Leaf (the first) included,
// and disposes each of them once, when disposed or destroyed. The certificates are shared
// pointers only so that a session record can refer to the leaf; disposing this object is
// what ends them, whoever still holds a pointer.
class CliCertificate {
 public:
  using CertificateList = std::vector<std::shared_ptr<Core::Certificates::Certificate>>;

  // `chain` starts with the leaf; ArgumentException when it is empty or holds a null.
  CliCertificate(CertificateList chain, Core::Certificates::CertificateOrigin origin);

  CliCertificate(CliCertificate&& other) noexcept;
  CliCertificate& operator=(CliCertificate&& other) noexcept;
  CliCertificate(const CliCertificate&) = delete;
  CliCertificate& operator=(const CliCertificate&) = delete;
  ~CliCertificate();

  // The certificate to sign with; from a PKCS#12 file it always has its private key.
  [[nodiscard]] const std::shared_ptr<Core::Certificates::Certificate>& Leaf() const noexcept { return chain_.front(); }
  // Leaf, then the extra chain certificates.
  [[nodiscard]] const CertificateList& Chain() const noexcept { return chain_; }
  [[nodiscard]] Core::Certificates::CertificateOrigin Origin() const noexcept { return origin_; }

  // Disposes every certificate of Chain, in order; a second call does nothing more.
  void Dispose() noexcept;

  // Member-wise: the certificates by their own equality (issuer name and serial number).
  [[nodiscard]] bool operator==(const CliCertificate& other) const;
  [[nodiscard]] std::string ToString() const;

  // The last keyed certificate of a PKCS#12 file. A file that opens without a password is
  // opened so, and nothing is read or asked; otherwise the password comes from
  // `passwordFile`, or is typed on the console, and is wiped before this returns. With
  // `fullChain`, the file's keyless certificates other than the leaf follow it, last bag
  // first. Raises CliUsageException when no password can be had, KovraException
  // ERR_WRONG_PASSWORD for a wrong one and the loader's errors; file errors pass through.
  [[nodiscard]] static CliCertificate FromPkcs12(const std::string& path, const std::optional<std::string>& passwordFile,
                                                 bool fullChain);
  [[nodiscard]] static CliCertificate FromPkcs12(const std::string& path, const std::optional<std::string>& passwordFile,
                                                 bool fullChain, IConsole& console);

  // The user's store certificate with this SHA-1 thumbprint (":" and spaces ignored, letters
  // in either case). The store of this platform holds none, so this raises the not-found
  // CliUsageException.
  [[nodiscard]] static CliCertificate FromStore(const std::string& thumbprint, bool fullChain);
  [[nodiscard]] static CliCertificate FromStore(const std::string& thumbprint, bool fullChain,
                                                const Core::Certificates::ICertificateSource& source);

  // The password in `passwordFile` (UTF-8 unless a byte-order mark says otherwise, every CR
  // and LF at its end removed), or typed on the console after "Password de <name>: ";
  // nothing when there is no file and standard input is not a terminal.
  [[nodiscard]] static std::optional<Core::Runtime::SecureBuffer> ReadPassword(
      const std::optional<std::string>& passwordFile, std::string_view name);
  [[nodiscard]] static std::optional<Core::Runtime::SecureBuffer> ReadPassword(
      const std::optional<std::string>& passwordFile, std::string_view name, IConsole& console);

 private:
  CertificateList chain_;
  Core::Certificates::CertificateOrigin origin_;
};

// The SHA-1 digest of the certificate's DER encoding as 40 upper-case hexadecimal digits.
[[nodiscard]] std::string Thumbprint(const Core::Certificates::Certificate& certificate);

}  // namespace Zentravo::Kovra::Cli
