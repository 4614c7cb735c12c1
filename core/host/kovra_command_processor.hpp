#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/certificates/certificate_session.hpp"
#include "core/certificates/certificate_source.hpp"
#include "core/certificates/pkcs12_load_result.hpp"
#include "core/host/kovra_options.hpp"
#include "core/host/signing_service.hpp"
#include "core/json/json_element.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/protocol/origin_policy.hpp"
#include "core/protocol/protocol_results.hpp"
#include "core/protocol/request_arguments.hpp"
#include "core/runtime/secure_buffer.hpp"

namespace Zentravo::Kovra::Core::Host {

// Turns one browser request body into one response body, and owns the certificate
// session of the browser connection. One request at a time (the host loop guarantees it).
class KovraCommandProcessor {
 public:
  // Raises ArgumentNullException naming "originPolicy", "certificateSource", "prompts", in
  // that order. Without options, KovraOptions::Default().
  KovraCommandProcessor(std::shared_ptr<const Protocol::OriginPolicy> originPolicy,
                        std::shared_ptr<const Certificates::ICertificateSource> certificateSource,
                        std::shared_ptr<Prompts::IUserPrompts> prompts,
                        std::optional<KovraOptions> options = std::nullopt);
  KovraCommandProcessor(const KovraCommandProcessor&) = delete;
  KovraCommandProcessor& operator=(const KovraCommandProcessor&) = delete;
  virtual ~KovraCommandProcessor();

  // The response to one request: the command's result or an error reply. Blocks while a
  // dialog is open; fails only with OperationCanceledException, when `cancellation` is
  // stopped. Virtual so that the host loop's tests can stand in a failing processor.
  [[nodiscard]] virtual std::vector<std::uint8_t> HandleAsync(std::span<const std::uint8_t> body,
                                                              std::stop_token cancellation);

  [[nodiscard]] static std::vector<std::uint8_t> StatusPayload();
  [[nodiscard]] static std::vector<std::uint8_t> ErrorPayload(std::string_view code, std::string_view message);

  void Log(std::string_view message) const;

  // Disposes the session and every certificate in it. Later calls do nothing.
  void Dispose() noexcept;

  [[nodiscard]] static Protocol::CommonArguments ParseCommonArguments(const Json::JsonElement& arguments);
  [[nodiscard]] static std::string NormalizeLanguage(const std::optional<std::string>& language);
  [[nodiscard]] static std::vector<std::uint8_t> SerializeCertificateList(const Protocol::CertificateListResult& result);
  [[nodiscard]] static std::vector<std::uint8_t> SerializeSignResult(const Protocol::SignResult& result);

  [[nodiscard]] std::vector<std::uint8_t> SignAsync(const std::optional<std::string>& origin,
                                                    const Json::JsonElement& arguments, std::stop_token cancellation);

  // The certificate commands.
  [[nodiscard]] std::vector<std::uint8_t> ListCertificates(const Json::JsonElement& arguments);
  [[nodiscard]] std::vector<std::uint8_t> OpenCertificateFileAsync(const Json::JsonElement& arguments,
                                                                   std::stop_token cancellation);
  [[nodiscard]] static Runtime::SecureBuffer ReadCertificateFile(const std::string& path);
  [[nodiscard]] Certificates::Pkcs12LoadResult LoadWithPasswordAsync(std::span<const std::uint8_t> content,
                                                                     const std::string& fileName,
                                                                     const std::string& language,
                                                                     std::stop_token cancellation);

 private:
  std::shared_ptr<const Protocol::OriginPolicy> originPolicy_;
  std::shared_ptr<const Certificates::ICertificateSource> certificateSource_;
  std::shared_ptr<Prompts::IUserPrompts> prompts_;
  KovraOptions options_;
  Certificates::CertificateSession session_;
  SigningService signing_;
};

}  // namespace Zentravo::Kovra::Core::Host
