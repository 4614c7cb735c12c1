#pragma once

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "core/runtime/unique_handle.hpp"

// Owning pointers for the OpenSSL objects that the PKCS#12 loader walks through.
namespace Zentravo::Kovra::Core::Certificates::Pkcs12Detail {

struct Pkcs7StackDeleter {
  void operator()(STACK_OF(PKCS7) * value) const noexcept { sk_PKCS7_pop_free(value, PKCS7_free); }
};
// Freeing a bag wipes the plain private keys it may hold.
struct SafeBagStackDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * value) const noexcept {
    sk_PKCS12_SAFEBAG_pop_free(value, PKCS12_SAFEBAG_free);
  }
};

using Pkcs12Ptr = Runtime::UniqueHandle<PKCS12, PKCS12_free>;
using Pkcs7Ptr = Runtime::UniqueHandle<PKCS7, PKCS7_free>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter>;
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackDeleter>;
// PKCS8_PRIV_KEY_INFO_free wipes the key bytes before releasing them.
using PrivateKeyInfoPtr = Runtime::UniqueHandle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using Asn1IntegerPtr = Runtime::UniqueHandle<ASN1_INTEGER, ASN1_INTEGER_free>;
using PbeParamPtr = Runtime::UniqueHandle<PBEPARAM, PBEPARAM_free>;
using Pbe2ParamPtr = Runtime::UniqueHandle<PBE2PARAM, PBE2PARAM_free>;
using Pbkdf2ParamPtr = Runtime::UniqueHandle<PBKDF2PARAM, PBKDF2PARAM_free>;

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
