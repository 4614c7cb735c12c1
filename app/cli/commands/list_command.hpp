#pragma once

#include <string>
#include <vector>

#include "app/cli/console/text_writer.hpp"
#include "core/certificates/certificate.hpp"
#include "core/certificates/certificate_rejection.hpp"

namespace Zentravo::Kovra::Cli {

// "list [--all] [--p12 FICHEIRO [--password-file F]]": the certificates the program would
// sign with, and why the others are refused, by the same rules as the browser host.
class ListCommand {
 public:
  ListCommand() = delete;

  // Lists the leaf of the PKCS#12 file given with --p12, or the user's store (empty on this
  // platform). Yields 0; the failures of the options and of the loading pass through.
  static int Run(const std::vector<std::string>& args, TextWriter& out);

  // One line "  [<label>] <subject> | emitido por <issuer> | válido até <yyyy-MM-dd UTC> |
  // <SHA-1>", or nothing for a refused certificate when `showRefused` is false.
  static void PrintCertificate(const Core::Certificates::Certificate& certificate,
                               Core::Certificates::CertificateRejection verdict, bool showRefused, TextWriter& out);
};

}  // namespace Zentravo::Kovra::Cli
