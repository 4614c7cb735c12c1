/*
 * Builds the messages and codes that the program's errors carry, and reduces a caught or stored
 * exception to a short type name and text. Describe unwraps a stored exception and relies on
 * TypeNameOf for the name.
 */
#include "core/runtime/errors.hpp"

#include <openssl/err.h>

#include <array>
#include <new>
#include <utility>

namespace Zentravo::Kovra::Core::Runtime {

Exception::Exception(std::string message, std::exception_ptr inner)
    : message_(std::move(message)), inner_(std::move(inner)) {}

namespace {
std::string WithParameter(std::string_view message, const std::string& paramName) {
  std::string text(message);
  if (!paramName.empty()) {
    text += " (Parameter '" + paramName + "')";
  }
  return text;
}
}  // namespace

// The base is initialised before paramName_, so the message is composed while paramName still
// holds its text; the move comes after.
ArgumentException::ArgumentException(std::string_view message, std::string paramName, std::exception_ptr inner)
    : Exception(WithParameter(message, paramName), std::move(inner)), paramName_(std::move(paramName)) {}

ArgumentNullException::ArgumentNullException(std::string paramName)
    : ArgumentException("Value cannot be null.", std::move(paramName)) {}

CryptographicException::CryptographicException(std::string message, std::int32_t code, std::exception_ptr inner)
    : Exception(std::move(message), std::move(inner)), code_(code) {}

// OpenSSL keeps its error queue per thread, so call this on the thread that failed, before further
// OpenSSL calls. With an empty queue the message is the context alone and the code is 0.
CryptographicException CryptographicException::FromOpenSsl(std::string_view context) {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  std::string message(context);
  if (error != 0) {
    std::array<char, 256> reason{};
    ERR_error_string_n(error, reason.data(), reason.size());
    message += ": ";
    message += reason.data();
  }
  // OpenSSL packs library and reason into the low 32 bits; keep that pattern as the code.
  return CryptographicException(std::move(message), static_cast<std::int32_t>(static_cast<std::uint32_t>(error)));
}

std::string_view TypeNameOf(const std::exception& error) noexcept {
  if (const auto* ours = dynamic_cast<const Exception*>(&error)) {
    return ours->TypeName();
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return "OutOfMemoryException";
  }
  return "Exception";
}

ErrorDescription Describe(const std::exception_ptr& error) {
  if (!error) {
    return {"Exception", ""};
  }
  try {
    // Rethrowing is the standard way to look inside an exception_ptr. The result copies the texts,
    // so it does not depend on the exception staying alive.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {std::string(TypeNameOf(e)), e.what()};
  } catch (...) {
    return {"Exception", "Unknown error."};
  }
}

}  // namespace Zentravo::Kovra::Core::Runtime
