/*
 * Judges certificates with CertificateRules and prints one line for each that should be shown.
 * With --p12 only the leaf of that file is judged, and it is printed whatever the verdict;
 * otherwise the store source is walked, refused certificates are shown only with --all, and a
 * count of the accepted ones closes the list. Both paths end in PrintCertificate, which decides on
 * showing and composes the line from Label and ExpiryDate.
 */
#include "app/cli/commands/list_command.hpp"

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string_view>

#include "app/cli/cli_args.hpp"
#include "app/cli/cli_certificate.hpp"
#include "core/certificates/certificate_rules.hpp"
#include "core/certificates/x509_store_certificate_source.hpp"
#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Certificates::Certificate;
using Core::Certificates::CertificateRejection;
using Core::Certificates::CertificateRules;

// The switch has no default, so a compiler can warn when a new enumerator is not handled.
// Unreadable, and a value outside the enumeration, reach the return at the end.
std::string_view Label(CertificateRejection verdict) {
  switch (verdict) {
    case CertificateRejection::None:
      return "aceite";
    case CertificateRejection::NoPrivateKey:
      return "recusado: sem chave privada";
    case CertificateRejection::NotRsa:
      return "recusado: chave não RSA";
    case CertificateRejection::NotValidNow:
      return "recusado: fora da validade";
    case CertificateRejection::KeyUsageWithoutNonRepudiation:
      return "recusado: keyUsage sem nonRepudiation";
    case CertificateRejection::Unreadable:
      break;
  }
  return "recusado: não foi possível ler o certificado";
}

// The end of validity as its UTC calendar day; the local time zone plays no part.
std::string ExpiryDate(const Certificate& certificate) {
  // tm counts years from 1900 and months from 0, so tm_year 130, tm_mon 0 and tm_mday 5 print as
  // 2030-01-05.
  std::tm utc{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate.Native()), &utc) != 1) {
    throw Core::Runtime::CryptographicException::FromOpenSsl("Cannot read the certificate's end of validity");
  }
  return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

}  // namespace

int ListCommand::Run(const std::vector<std::string>& args, TextWriter& out) {
  const CliArgs options = CliArgs::Parse(args, {"all"}, {"p12", "password-file"});
  // Read once, so that the whole list is judged against the same instant.
  const auto now = std::chrono::system_clock::now();

  if (const std::optional<std::string> p12 = options.Get("p12")) {
    // Disposed when this scope ends, also when printing fails.
    const CliCertificate loaded = CliCertificate::FromPkcs12(*p12, options.Get("password-file"), false);
    out.WriteLine("Ficheiro " + *p12 + ":");
    // The reference is used only while the loaded certificate is in scope.
    const Certificate& leaf = *loaded.Leaf();
    // Passing true shows a refused leaf together with its reason; --all therefore changes nothing
    // when --p12 is given.
    PrintCertificate(leaf, CertificateRules::Evaluate(leaf, now), true, out);
    return 0;
  }

  out.WriteLine("Linux: sem loja do sistema na v1 (use --p12).");
  const bool showRefused = options.Has("all");
  int accepted = 0;
  for (std::unique_ptr<Certificate>& certificate : Core::Certificates::X509StoreCertificateSource().GetCertificates()) {
    // Each certificate goes as soon as it has been printed (or printing failed).
    const std::unique_ptr<Certificate> owned = std::move(certificate);
    const CertificateRejection verdict = CertificateRules::Evaluate(*owned, now);
    // Counted here and not while printing, so the total is the same with and without --all.
    if (verdict == CertificateRejection::None) {
      ++accepted;
    }
    PrintCertificate(*owned, verdict, showRefused, out);
  }
  out.WriteLine(fmt::format("{} certificado(s) aceite(s).", accepted));
  return 0;
}

void ListCommand::PrintCertificate(const Certificate& certificate, CertificateRejection verdict, bool showRefused,
                                   TextWriter& out) {
  // Leaving before the line is composed also means that a hidden certificate with an unreadable
  // end of validity cannot stop the listing through ExpiryDate.
  if (verdict != CertificateRejection::None && !showRefused) {
    return;
  }
  out.WriteLine(fmt::format("  [{}] {} | emitido por {} | válido até {} | {}", Label(verdict),
                            CertificateRules::SubjectDisplayName(certificate),
                            CertificateRules::IssuerDisplayName(certificate), ExpiryDate(certificate),
                            Thumbprint(certificate)));
}

}  // namespace Zentravo::Kovra::Cli
