#include "app/platform/process_result.hpp"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Zentravo::Kovra::Platform::Unix {

// Found by GoogleTest through the argument's namespace: failures print the text form.
static void PrintTo(const ProcessResult& result, std::ostream* out) { *out << result.ToString(); }

namespace {

TEST(ProcessResultTest, ComparesEveryMemberOrdinally) {
  const ProcessResult base(1, "out", "err");
  EXPECT_EQ(base, ProcessResult(1, "out", "err"));
  EXPECT_EQ(std::hash<ProcessResult>{}(base), std::hash<ProcessResult>{}(ProcessResult(1, "out", "err")));
  for (const ProcessResult& other : {ProcessResult(0, "out", "err"), ProcessResult(1, "Out", "err"),
                                     ProcessResult(1, "out", "err "), ProcessResult(1, "err", "out")}) {
    SCOPED_TRACE(other.ToString());
    EXPECT_NE(base, other);
  }
}

TEST(ProcessResultTest, TextFormListsTheMembersInOrder) {
  EXPECT_EQ(ProcessResult(0, "a b", "").ToString(),
            "ProcessResult { ExitCode = 0, StandardOutput = a b, StandardError =  }");
  EXPECT_EQ(ProcessResult(-2, "ção\n", "x").ToString(),
            "ProcessResult { ExitCode = -2, StandardOutput = ção\n, StandardError = x }");
}

TEST(ProcessResultTest, CopiesAndAssignmentsKeepTheirValues) {
  // Assignment wipes the old texts first; the new ones, short or long, must survive it.
  const std::string longText(1000, 'l');
  ProcessResult target(1, "short", longText);
  const ProcessResult source(2, longText, "s");
  target = source;
  EXPECT_EQ(target, ProcessResult(2, longText, "s"));
  auto& alias = target;
  target = alias;
  EXPECT_EQ(target, ProcessResult(2, longText, "s"));
  ProcessResult moved(3, "pw", longText);
  target = std::move(moved);
  EXPECT_EQ(target, ProcessResult(3, "pw", longText));
  const ProcessResult copy(target);
  EXPECT_EQ(copy, target);
}

TEST(ProcessResultTest, TakesTheStorageOfItsTextsWithoutACopy) {
  // A dialog's answer is read into storage of its own: the result holds that very storage,
  // so the answer exists once.
  const std::string_view answer = "correct horse\n";
  const std::string_view warning = "Gtk-Message: no display scaling\n";
  ProcessResult::Text output(answer.begin(), answer.end());
  ProcessResult::Text error(warning.begin(), warning.end());
  const char* const outputBlock = output.data();
  const char* const errorBlock = error.data();
  const ProcessResult result(0, std::move(output), std::move(error));
  EXPECT_EQ(result.StandardOutput().data(), outputBlock);
  EXPECT_EQ(result.StandardError().data(), errorBlock);
  EXPECT_EQ(result, ProcessResult(0, answer, warning));
}

}  // namespace
}  // namespace Zentravo::Kovra::Platform::Unix
