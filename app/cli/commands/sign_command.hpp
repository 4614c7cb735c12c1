#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/cli/commands/sign_options.hpp"
#include "app/cli/console/console.hpp"
#include "app/cli/console/text_writer.hpp"
#include "app/cli/server/sign_api.hpp"
#include "core/certificates/certificate.hpp"

namespace Zentravo::Kovra::Cli {

// "sign": signs one document of the signing server end to end with the user's certificate.
// It reads the invitation ([1]), starts a signing job with the certificate chain ([2]), waits
// for the DigestInfo values ([3]), confirms on the console and signs them ([4]), posts the
// signatures ([5]), waits for the seal ([6]) and submits the recipient's fields ([7]),
// printing a heading and a few lines for each step.
class SignCommand {
 public:
  // Makes the client of one run from the base address, the signing code and the --ca-file.
  using ClientFactory = std::function<std::unique_ptr<SignApi>(const std::string& baseAddress, const std::string& code,
                                                               const std::optional<std::string>& caFile)>;

  // What a run takes from the process besides its arguments and output.
  struct Environment {
    EnvironmentReader Variables;
    // Empty: a SignApi on the system clock.
    ClientFactory Clients;
    // The console of the password prompt and the confirmation; none: the process's own.
    IConsole* Console = nullptr;
  };

  SignCommand() = delete;

  // Yields 0 when the document is signed (or, with --check, read); every failure is raised
  // for the dispatcher to report. `cancellation` reaches every server call, wait and the
  // confirmation.
  static int RunAsync(const std::vector<std::string>& args, TextWriter& out, std::stop_token cancellation);
  static int RunAsync(const std::vector<std::string>& args, TextWriter& out, std::stop_token cancellation,
                      const Environment& environment);

  // The subject's e-mail name as a one-entry list, or no entry when it has none or an empty
  // one: the first e-mail of the subject alternative names, else the last emailAddress
  // attribute of the subject.
  [[nodiscard]] static std::vector<std::string> CertificateEmails(const Core::Certificates::Certificate& certificate);
};

}  // namespace Zentravo::Kovra::Cli
