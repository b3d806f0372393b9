// The order of names as people sort them: numbers by their value, letters without their case.
#include "user_files/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tav {
namespace {

using Strings = std::vector<std::string>;

// The name becomes the end of the test's name, so it holds only letters and digits and differs
// from row to row; sorted holds the same strings as given.
struct OrderRow {
  const char* name;
  Strings given;
  Strings sorted;
};

class NaturalOrderTest : public ::testing::TestWithParam<OrderRow> {};

TEST_P(NaturalOrderTest, SortsAsPeopleDo) {
  Strings names = GetParam().given;
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
  EXPECT_EQ(names, GetParam().sorted);
  // Whatever order they come in.
  std::reverse(names.begin(), names.end());
  // Two names that tied could pass the first sort just because of the order they were given in;
  // from the reverse order a tie would likely show as a swapped pair.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
  EXPECT_EQ(names, GetParam().sorted);
}

// Digit runs compare by value: a2b10 comes before a10b2 because 2 < 10 settles it at the first
// number. With equal values the extra zero goes first, so s02 precedes s2, and s010 follows both
// as ten.
INSTANTIATE_TEST_SUITE_P(
    Names, NaturalOrderTest,
    ::testing::Values(
        OrderRow{"NumbersByValue", {"s10.test", "s2.test", "s1.test"}, {"s1.test", "s2.test", "s10.test"}},
        OrderRow{"NumbersInsideNames", {"a10b2", "a2b10", "a2b2"}, {"a2b2", "a2b10", "a10b2"}},
        OrderRow{"LeadingZerosBesideTheirNumber", {"s2", "s010", "s02", "s1"}, {"s1", "s02", "s2", "s010"}},
        OrderRow{"NumbersLongerThanAnyInteger",
                 {"s123456789012345678901234567890", "s99999999999999999999999999999"},
                 {"s99999999999999999999999999999", "s123456789012345678901234567890"}},
        OrderRow{"CaseAfterTheLetter",
                 {"b.test", "B.test", "a.test", "A.test"},
                 {"A.test", "a.test", "B.test", "b.test"}},
        OrderRow{"APrefixFirst", {"ab", "a", "a1"}, {"a", "a1", "ab"}},
        OrderRow{"OtherLettersAfterLatin",
                 {"пример.рф", "z.test", "../up.test"},
                 {"../up.test", "z.test", "пример.рф"}}),
    [](const ::testing::TestParamInfo<OrderRow>& row) { return std::string(row.param.name); });

TEST(NaturalOrder, IsAStrictOrder) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"s2", "s02"}, {"a", "A"}, {"x", "x"}, {"", "0"}, {"9", "09"}}) {
    // std::sort needs this: if each of two names came before the other, its behaviour would be
    // undefined.
    EXPECT_FALSE(NaturalLess(a, b) && NaturalLess(b, a)) << a << " " << b;
    // Only identical strings may tie, so "9" and "09" must still be ordered, while "x" against
    // itself is less neither way.
    EXPECT_EQ(NaturalLess(a, b) || NaturalLess(b, a), a != b) << a << " " << b;
  }
}

}  // namespace
}  // namespace tav
