/*
 * Checks the names, messages and codes that the runtime's exceptions carry, and how TypeNameOf and
 * Describe read them from standard or stored exceptions.
 */
#include "core/runtime/errors.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using namespace Zentravo::Kovra::Core::Runtime;

TEST(ErrorsTest, ArgumentErrorsNameTheirParameter) {
  const ArgumentNullException error("certificate");
  EXPECT_EQ(error.ParamName(), "certificate");
  EXPECT_EQ(error.Message(), "Value cannot be null. (Parameter 'certificate')");
  EXPECT_EQ(error.TypeName(), "ArgumentNullException");
}

TEST(ErrorsTest, ShortTypeNamesAreStable) {
  EXPECT_EQ(TypeNameOf(ObjectDisposedException("gone")), "ObjectDisposedException");
  EXPECT_EQ(TypeNameOf(OperationCanceledException("stop")), "OperationCanceledException");
  // Standard exceptions are mapped too: bad_alloc gets a name of its own, while runtime_error
  // falls back to "Exception".
  EXPECT_EQ(TypeNameOf(std::bad_alloc()), "OutOfMemoryException");
  EXPECT_EQ(TypeNameOf(std::runtime_error("x")), "Exception");
}

TEST(ErrorsTest, DerivedErrorsAreCaughtAsTheirBase) {
  try {
    // Handlers for InvalidOperationException also receive ObjectDisposedException, so changing
    // that base would alter which errors they catch.
    throw ObjectDisposedException("gone");
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "gone");
  }
}

TEST(ErrorsTest, DescribeReadsAStoredError) {
  // Describe takes an exception_ptr, so the error can be read without a catch block at the call
  // site.
  const auto described = Describe(std::make_exception_ptr(IOException("broken pipe")));
  EXPECT_EQ(described.TypeName, "IOException");
  EXPECT_EQ(described.Message, "broken pipe");
}

TEST(ErrorsTest, CryptographicErrorKeepsItsCode) {
  const CryptographicException error("bad", -1);
  EXPECT_EQ(error.Code(), -1);
  EXPECT_EQ(error.TypeName(), "CryptographicException");
}

}  // namespace
