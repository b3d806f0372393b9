#include "pages/builtin_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "pages/number_text.h"

namespace tav {
namespace {

// The expected pages are written out by hand, one file each, exact bytes without a final line break.
std::string ReadFixture(const std::string& name) {
  const std::string path = std::string(TAV_PAGE_FIXTURES_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open fixture " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes of text from about `from` to about `to`, widened so that no UTF-8 character is cut.
std::string Excerpt(const std::string& text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  from = std::min(from, to);
  while (from > 0 && IsUtf8Continuation(text[from])) --from;
  while (to < text.size() && IsUtf8Continuation(text[to])) ++to;
  return text.substr(from, to - from);
}

// Page texts are one long line, so a plain string mismatch is unreadable; this names the first byte
// that differs and shows both texts around it.
::testing::AssertionResult SameText(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  constexpr std::size_t kContext = 40;
  const std::size_t from = at > kContext ? at - kContext : 0;
  return ::testing::AssertionFailure() << "texts differ first at byte " << at << " (expected "
                                       << expected.size() << " bytes, got " << actual.size() << ")\n"
                                       << "  expected: [" << Excerpt(expected, from, at + kContext) << "]\n"
                                       << "  actual:   [" << Excerpt(actual, from, at + kContext) << "]";
}

TEST(IntroPageTest, MatchesTheHandWrittenPage) {
  EXPECT_TRUE(SameText(ReadFixture("intro_page.html"), BuildIntroPage()));
}

struct FinishCase {
  const char* name;
  std::int64_t backlinks;
  std::int64_t services;
  const char* fixture;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class FinishPageTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishPageTest, MatchesTheHandWrittenPage) {
  const FinishCase& c = GetParam();
  EXPECT_TRUE(SameText(ReadFixture(c.fixture), BuildFinishPage(c.backlinks, c.services)));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FinishPageTest,
    ::testing::Values(FinishCase{"NoBacklinksOnTwelveServices", 0, 12, "finish_page_0_12.html"},
                      FinishCase{"ThreeDigitCount", 137, 5, "finish_page_137_5.html"},
                      FinishCase{"SevenOnFour", 7, 4, "finish_page_7_4.html"},
                      FinishCase{"NegativeCountsHaveNoBlank", -1, -2, "finish_page_minus1_minus2.html"}),
    [](const ::testing::TestParamInfo<FinishCase>& row) { return std::string(row.param.name); });

struct PageCase {
  const char* name;
  std::string text;
};

std::vector<PageCase> AllPages() {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  return {
      {"Intro", BuildIntroPage()},
      {"Finish_0_12", BuildFinishPage(0, 12)},
      {"Finish_137_5", BuildFinishPage(137, 5)},
      {"Finish_7_4", BuildFinishPage(7, 4)},
      {"Finish_Negative", BuildFinishPage(-1, -2)},
      {"Finish_Extremes", BuildFinishPage(kMax, kMin)},
  };
}

// What the browser needs of any page text: it is handed over as one address, "about:" and a whole document.
TEST(PageTextTest, EveryPageIsOneAboutAddressHoldingAWholeDocument) {
  const std::string prefix = "about:<html><head>";
  const std::string suffix = "</html>";
  for (const PageCase& page : AllPages()) {
    SCOPED_TRACE(page.name);
    EXPECT_EQ(page.text.substr(0, prefix.size()), prefix);
    ASSERT_GE(page.text.size(), suffix.size());
    EXPECT_EQ(page.text.substr(page.text.size() - suffix.size()), suffix);
    EXPECT_EQ(page.text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(page.text.find(suffix), page.text.size() - suffix.size()) << "the document closes only once";
  }
}

struct NumberCase {
  std::int64_t n;
  const char* text;
};

TEST(NumberTextTest, NotNegativeGetsOneLeadingBlankNegativeNone) {
  const NumberCase cases[] = {
      {0, " 0"},
      {12, " 12"},
      {137, " 137"},
      {-1, "-1"},
      {-3, "-3"},
      {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(NumberText(c.n), c.text) << "for " << c.n;
  }
}

}  // namespace
}  // namespace tav
