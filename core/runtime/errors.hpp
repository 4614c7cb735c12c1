#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Zentravo::Kovra::Core::Runtime {

// Base of every error the program raises. TypeName() is the stable short name that
// texts such as "Unexpected helper error ({type})" show.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::exception_ptr inner = nullptr);

  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& Message() const noexcept { return message_; }
  [[nodiscard]] const std::exception_ptr& Inner() const noexcept { return inner_; }
  [[nodiscard]] virtual std::string_view TypeName() const noexcept { return "Exception"; }

 private:
  std::string message_;
  std::exception_ptr inner_;
};

#define KOVRA_DECLARE_EXCEPTION(Name, Base)                                 \
  class Name : public Base {                                                \
   public:                                                                  \
    using Base::Base;                                                       \
    [[nodiscard]] std::string_view TypeName() const noexcept override {     \
      return #Name;                                                         \
    }                                                                       \
  }

// An argument error names its parameter; its message mentions it as "(Parameter 'name')".
class ArgumentException : public Exception {
 public:
  ArgumentException(std::string_view message, std::string paramName, std::exception_ptr inner = nullptr);
  [[nodiscard]] const std::string& ParamName() const noexcept { return paramName_; }
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "ArgumentException"; }

 private:
  std::string paramName_;
};

class ArgumentNullException : public ArgumentException {
 public:
  explicit ArgumentNullException(std::string paramName);
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "ArgumentNullException"; }
};

KOVRA_DECLARE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException);
KOVRA_DECLARE_EXCEPTION(InvalidOperationException, Exception);
KOVRA_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException);
KOVRA_DECLARE_EXCEPTION(NotSupportedException, Exception);
KOVRA_DECLARE_EXCEPTION(IOException, Exception);
KOVRA_DECLARE_EXCEPTION(FileNotFoundException, IOException);
KOVRA_DECLARE_EXCEPTION(UnauthorizedAccessException, Exception);
KOVRA_DECLARE_EXCEPTION(JsonException, Exception);
// A JSON text refused for holding more values than its reader was allowed to build.
KOVRA_DECLARE_EXCEPTION(JsonValueLimitException, JsonException);
KOVRA_DECLARE_EXCEPTION(FormatException, Exception);
KOVRA_DECLARE_EXCEPTION(UriFormatException, FormatException);
KOVRA_DECLARE_EXCEPTION(OverflowException, Exception);
KOVRA_DECLARE_EXCEPTION(HttpRequestException, Exception);
KOVRA_DECLARE_EXCEPTION(TimeoutException, Exception);
KOVRA_DECLARE_EXCEPTION(OperationCanceledException, Exception);

// A failure of the cryptographic library, with its numeric error code.
class CryptographicException : public Exception {
 public:
  CryptographicException(std::string message, std::int32_t code, std::exception_ptr inner = nullptr);
  [[nodiscard]] std::int32_t Code() const noexcept { return code_; }
  [[nodiscard]] std::string_view TypeName() const noexcept override { return "CryptographicException"; }

  // Takes the oldest entry of OpenSSL's error queue (and clears the queue): its code and
  // reason text, prefixed by what was being done.
  static CryptographicException FromOpenSsl(std::string_view context);

 private:
  std::int32_t code_;
};

#undef KOVRA_DECLARE_EXCEPTION

// The short type name of any exception: ours report their own, std::bad_alloc is
// "OutOfMemoryException", anything else "Exception".
[[nodiscard]] std::string_view TypeNameOf(const std::exception& error) noexcept;

// The short type name and message of a stored exception, for texts that quote a failure.
struct ErrorDescription {
  std::string TypeName;
  std::string Message;
};
[[nodiscard]] ErrorDescription Describe(const std::exception_ptr& error);

}  // namespace Zentravo::Kovra::Core::Runtime
