#pragma once

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <limits>
#include <memory>

// Owning pointers for the OpenSSL objects that the PKCS#12 loader walks through.
namespace Zentravo::Kovra::Core::Certificates::Pkcs12Detail {

struct Pkcs12Deleter {
  void operator()(PKCS12* value) const noexcept { PKCS12_free(value); }
};
struct Pkcs7Deleter {
  void operator()(PKCS7* value) const noexcept { PKCS7_free(value); }
};
struct Pkcs7StackDeleter {
  void operator()(STACK_OF(PKCS7) * value) const noexcept { sk_PKCS7_pop_free(value, PKCS7_free); }
};
// Freeing a bag wipes the plain private keys it may hold.
struct SafeBagStackDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * value) const noexcept {
    sk_PKCS12_SAFEBAG_pop_free(value, PKCS12_SAFEBAG_free);
  }
};
// PKCS8_PRIV_KEY_INFO_free wipes the key bytes before releasing them.
struct PrivateKeyInfoDeleter {
  void operator()(PKCS8_PRIV_KEY_INFO* value) const noexcept { PKCS8_PRIV_KEY_INFO_free(value); }
};
struct Asn1IntegerDeleter {
  void operator()(ASN1_INTEGER* value) const noexcept { ASN1_INTEGER_free(value); }
};
struct PbeParamDeleter {
  void operator()(PBEPARAM* value) const noexcept { PBEPARAM_free(value); }
};
struct Pbe2ParamDeleter {
  void operator()(PBE2PARAM* value) const noexcept { PBE2PARAM_free(value); }
};
struct Pbkdf2ParamDeleter {
  void operator()(PBKDF2PARAM* value) const noexcept { PBKDF2PARAM_free(value); }
};

using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Deleter>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Deleter>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter>;
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackDeleter>;
using PrivateKeyInfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, PrivateKeyInfoDeleter>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, Asn1IntegerDeleter>;
using PbeParamPtr = std::unique_ptr<PBEPARAM, PbeParamDeleter>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, Pbe2ParamDeleter>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, Pbkdf2ParamDeleter>;

// Leaves OpenSSL's thread-local error queue empty when a load ends, however it ends, so that
// failures the loader has already dealt with are not reported later as someone else's.
class ErrorQueueScope {
 public:
  ErrorQueueScope() = default;
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
  ~ErrorQueueScope() { ERR_clear_error(); }
};

// An iteration count as written in the file, saturated at the ends of the 64-bit range so
// that an absurd count still compares as absurd.
inline std::int64_t ReadIterationCount(const ASN1_INTEGER* count) noexcept {
  std::int64_t value = 0;
  if (ASN1_INTEGER_get_int64(&value, count) == 1) {
    return value;
  }
  return ASN1_STRING_type(count) == V_ASN1_NEG_INTEGER ? std::numeric_limits<std::int64_t>::min()
                                                        : std::numeric_limits<std::int64_t>::max();
}

}  // namespace Zentravo::Kovra::Core::Certificates::Pkcs12Detail
