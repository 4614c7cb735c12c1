/*
 * Checks the text RecordText builds for a record: a name, then members in the order they were
 * added, between braces. One long chain covers strings, numbers, flags, optionals, lists and
 * nested records, and a second test covers a record with no members.
 */
#include "core/runtime/record_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Zentravo::Kovra::Core::Runtime::RecordText;

struct Inner {
  [[nodiscard]] std::string ToString() const { return RecordText("Inner").Add("Id", 7).Text(); }
};

TEST(RecordTextTest, WritesEveryKindOfMemberInOrder) {
  const std::optional<std::string> none;
  // Present but empty, so it prints as nothing after the equals sign, whereas the missing value
  // above prints as null.
  const std::optional<std::string> empty = "";
  const std::vector<std::optional<std::string>> names{"a", std::nullopt};
  EXPECT_EQ(RecordText("Sample")
                .Add("Text", std::string("x y"))
                .Add("Literal", "lit")
                .Add("Negative", std::int32_t{-2147483647 - 1})
                .Add("Large", std::uint64_t{18446744073709551615ULL})
                .Add("Flag", true)
                .Add("None", none)
                .Add("Empty", empty)
                .Add("Names", names)
                .Add("NoNames", std::vector<std::string>{})
                .Add("Nested", Inner{})
                .Add("MaybeNested", std::optional<Inner>(Inner{}))
                .Text(),
            "Sample { Text = x y, Literal = lit, Negative = -2147483648, Large = 18446744073709551615, Flag = true, "
            "None = null, Empty = , Names = [a, null], NoNames = [], Nested = Inner { Id = 7 }, "
            "MaybeNested = Inner { Id = 7 } }");
}

TEST(RecordTextTest, ARecordWithoutMembersHasEmptyBraces) {
  EXPECT_EQ(RecordText("Nothing").Text(), "Nothing { }");
}

}  // namespace
