#include "app/cli/server/shared_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/runtime/errors.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

TEST(SharedLibraryTest, ResolvesTheFunctionsOfALibrary) {
  const SharedLibrary library("libc.so.6", "C", "the test needs it");
  EXPECT_EQ(library.Name(), "C library libc.so.6");
  const auto length = library.Resolve<std::size_t (*)(const char*)>("strlen");
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibraryTest, NamesTheLibraryThatCannotBeLoadedAndWhatNeedsIt) {
  try {
    const SharedLibrary library("libkovra-missing.so.0", "test", "the test needs it");
    FAIL() << "loaded";
  } catch (const Core::Runtime::IOException& error) {
    EXPECT_THAT(error.Message(), StartsWith("Cannot load the test library libkovra-missing.so.0 ("));
    EXPECT_THAT(error.Message(), EndsWith("); the test needs it."));
  }
}

TEST(SharedLibraryTest, NamesTheFunctionThatIsMissing) {
  const SharedLibrary library("libc.so.6", "C", "the test needs it");
  try {
    static_cast<void>(library.Resolve<void (*)()>("kovra_missing_function"));
    FAIL() << "resolved";
  } catch (const Core::Runtime::IOException& error) {
    EXPECT_THAT(error.Message(), StartsWith("The C library libc.so.6 has no function kovra_missing_function ("));
    EXPECT_THAT(error.Message(), EndsWith(")."));
  }
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
