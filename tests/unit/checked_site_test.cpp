#include "run/checked_site.h"

#include <gtest/gtest.h>

#include <string>

namespace tav {
namespace {

struct SiteRow {
  const char* name;
  std::string given;
  std::string checked;
};

void PrintTo(const SiteRow& row, std::ostream* os) { *os << row.name; }

class CheckedSiteTest : public ::testing::TestWithParam<SiteRow> {};

TEST_P(CheckedSiteTest, IsTheHostAndPathTheCheckLooksFor) {
  EXPECT_EQ(CheckedSite(GetParam().given), GetParam().checked);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, CheckedSiteTest,
    ::testing::Values(SiteRow{"AsUsual", "example.org", "example.org"},
                      SiteRow{"WithAPathAndAPort", "example.org:8080/blog", "example.org:8080/blog"},
                      SiteRow{"WithPlainScheme", "http://example.org/", "example.org/"},
                      SiteRow{"WithSecureSchemeInCapitals", "HTTPS://Example.org/blog", "Example.org/blog"},
                      SiteRow{"WithBlanksAround", " \texample.org \t", "example.org"},
                      SiteRow{"WithBlanksAndAScheme", "  http://example.org", "example.org"},
                      // Only a scheme at the start is the user's way of writing the site.
                      SiteRow{"SchemeInThePath", "example.org/http://x", "example.org/http://x"},
                      SiteRow{"OtherScheme", "ftp://example.org", "ftp://example.org"},
                      SiteRow{"NothingButAScheme", "http://", "http://"},
                      SiteRow{"NothingButBlanks", "  ", "  "}),
    [](const ::testing::TestParamInfo<SiteRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tav
