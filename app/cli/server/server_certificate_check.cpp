/*
 * Decides whether a TLS server's certificate is accepted, first by OpenSSL's default validation
 * and then, if only the chain failed, by a second one against the extra roots.
 * CheckServerCertificate installs RecordProblem for the first pass, which notes problems and lets
 * validation carry on, and adds the host name check of NamesHost. ValidateServerCertificate judges
 * the collected problems: the extra roots can outweigh chain errors, but not a wrong name or an
 * absent certificate. The verdict is returned as 1 or 0, with the context's error code set to
 * match.
 */
#include "app/cli/server/server_certificate_check.hpp"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <array>
#include <string>

#include "core/runtime/openssl_memory.hpp"
#include "core/runtime/unique_handle.hpp"

namespace Zentravo::Kovra::Cli {

namespace {

using Core::Runtime::UniqueHandle;

// Frees the stack only: its certificates belong to someone else.
using X509StackView = UniqueHandle<STACK_OF(X509), [](STACK_OF(X509) * stack) { sk_X509_free(stack); }>;

bool Has(ServerCertificateProblems problems, ServerCertificateProblems flag) noexcept {
  return (static_cast<unsigned>(problems) & static_cast<unsigned>(flag)) != 0;
}

// The round trip through DER gives an object independent of the handshake's certificate; null when
// encoding or parsing fails.
Core::Certificates::X509Ptr CopyOf(const X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) {
    return nullptr;
  }
  const Core::Runtime::OpenSslMemory<unsigned char> owned(der);
  // d2i_X509 advances the pointer it is given, so it gets a second one and `owned` still frees the
  // buffer from its start.
  const unsigned char* cursor = der;
  return Core::Certificates::X509Ptr(d2i_X509(nullptr, &cursor, length));
}

bool IsNameMismatch(int error) noexcept {
  return error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH ||
         error == X509_V_ERR_EMAIL_MISMATCH;
}

// What the default validation reports, collected while it carries on past each problem.
struct DefaultValidation {
  bool ChainErrors = false;
  bool NameMismatch = false;
  int FirstError = X509_V_OK;
};

// Returning 1 tells OpenSSL to go on, so X509_verify_cert can succeed although problems were
// found; the verdict must come from the recorded fields.
int RecordProblem(int ok, X509_STORE_CTX* context) {
  if (ok == 0) {
    auto* validation = static_cast<DefaultValidation*>(X509_STORE_CTX_get_app_data(context));
    const int error = X509_STORE_CTX_get_error(context);
    if (IsNameMismatch(error)) {
      validation->NameMismatch = true;
    } else {
      validation->ChainErrors = true;
    }
    if (validation->FirstError == X509_V_OK) {
      validation->FirstError = error;
    }
  }
  return 1;
}

bool NamesHost(X509* certificate, std::string_view host) {
  // A URL writes an IPv6 host in brackets, but the address parser and the certificate check need
  // it bare: "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string text(host);
  std::array<unsigned char, 16> address{};
  // The parsed address itself is not used; parsing only tells whether the host is an IP literal,
  // which is matched against the certificate's IP addresses rather than its DNS names.
  if (inet_pton(AF_INET, text.c_str(), address.data()) == 1 || inet_pton(AF_INET6, text.c_str(), address.data()) == 1) {
    return X509_check_ip_asc(certificate, text.c_str(), 0) == 1;
  }
  return !text.empty() && X509_check_host(certificate, text.data(), text.size(), 0, nullptr) == 1;
}

// Joins the certificates the server sent with the chain OpenSSL built, so one may appear twice.
// The pointers are borrowed from the context and must not outlive it.
std::vector<X509*> PresentedChain(X509_STORE_CTX* context) {
  std::vector<X509*> chain;
  for (STACK_OF(X509)* stack : {X509_STORE_CTX_get0_untrusted(context), X509_STORE_CTX_get0_chain(context)}) {
    for (int index = 0; stack != nullptr && index < sk_X509_num(stack); ++index) {
      chain.push_back(sk_X509_value(stack, index));
    }
  }
  return chain;
}

}  // namespace

bool ValidateServerCertificate(const X509* certificate, const std::vector<X509*>& presentedChain,
                               ServerCertificateProblems problems, const TrustRoots& extraRoots) {
  if (problems == ServerCertificateProblems::None) {
    return true;
  }
  // An exact comparison: ChainErrors combined with NameMismatch is a different value and is
  // refused here.
  if (certificate == nullptr || problems != ServerCertificateProblems::ChainErrors) {
    return false;
  }
  const auto copy = CopyOf(certificate);
  const UniqueHandle<X509_STORE, X509_STORE_free> anchors(X509_STORE_new());
  const X509StackView intermediates(sk_X509_new_null());
  const UniqueHandle<X509_STORE_CTX, X509_STORE_CTX_free> chain(X509_STORE_CTX_new());
  if (!copy || !anchors || !intermediates || !chain) {
    return false;
  }
  // These roots are the store's only anchors, as the system's are not loaded; with no extra roots
  // the second validation finds nothing to end at.
  for (const auto& root : extraRoots) {
    if (X509_STORE_add_cert(anchors.get(), root.get()) != 1) {
      return false;
    }
  }
  // Presented certificates only help to build a path and gain no trust from being in this list.
  for (X509* candidate : presentedChain) {
    if (sk_X509_push(intermediates.get(), candidate) <= 0) {
      return false;
    }
  }
  // The same purpose and trust setting as the TLS layer's own validation of a server; no
  // revocation flags, so nothing is fetched or required.
  if (X509_STORE_CTX_init(chain.get(), anchors.get(), copy.get(), intermediates.get()) != 1 ||
      X509_STORE_CTX_set_default(chain.get(), "ssl_server") != 1) {
    return false;
  }
  return X509_verify_cert(chain.get()) == 1;
}

int CheckServerCertificate(X509_STORE_CTX* context, const TrustRoots& extraRoots, std::string_view host) {
  X509* certificate = X509_STORE_CTX_get0_cert(context);
  auto problems = ServerCertificateProblems::None;
  DefaultValidation validation;
  if (certificate == nullptr) {
    problems = ServerCertificateProblems::NotAvailable;
  } else {
    // `validation` lives in this frame, so the context's own data and callback are put back as
    // soon as validation ends.
    void* const previousData = X509_STORE_CTX_get_app_data(context);
    const X509_STORE_CTX_verify_cb previousCallback = X509_STORE_CTX_get_verify_cb(context);
    X509_STORE_CTX_set_app_data(context, &validation);
    X509_STORE_CTX_set_verify_cb(context, &RecordProblem);
    if (X509_verify_cert(context) != 1 && validation.FirstError == X509_V_OK) {
      validation.ChainErrors = true;  // failed without telling the callback: an internal error
      validation.FirstError = X509_STORE_CTX_get_error(context);
    }
    X509_STORE_CTX_set_verify_cb(context, previousCallback);
    X509_STORE_CTX_set_app_data(context, previousData);
    const bool namesHost = NamesHost(certificate, host);
    if (!namesHost || validation.NameMismatch) {
      problems = problems | ServerCertificateProblems::NameMismatch;
    }
    if (validation.ChainErrors) {
      problems = problems | ServerCertificateProblems::ChainErrors;
    }
  }
  // PresentedChain runs after X509_verify_cert, so it also sees the chain built there.
  if (ValidateServerCertificate(certificate, PresentedChain(context), problems, extraRoots)) {
    // Clears the error left by the first validation, which a later reader of the verify result
    // would otherwise take for a failure.
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  if (Has(problems, ServerCertificateProblems::NameMismatch)) {
    validation.FirstError = X509_V_ERR_HOSTNAME_MISMATCH;
  }
  // A refusal needs an error other than X509_V_OK; with no certificate nothing was recorded, so
  // the general "untrusted" code stands in.
  X509_STORE_CTX_set_error(context,
                           validation.FirstError != X509_V_OK ? validation.FirstError : X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

}  // namespace Zentravo::Kovra::Cli
