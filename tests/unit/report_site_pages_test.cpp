// The pages of a report too big for one page: where it splits, that every latest row is on its
// site's page once, that the links lead to pages that are there, and that no site's name leads a page
// out of the folder.
#include "user_files/report_site_pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "user_files/report_csv.h"
#include "user_files/report_file.h"
#include "user_files/report_page_file.h"
#include "user_files/report_page_parts.h"

namespace tav {
namespace {

using Strings = std::vector<std::string>;

ReportRow Row(const std::string& site, unsigned long line, Outcome outcome, const std::string& reason = "") {
  ReportRow row;
  row.time = "2026-12-22T10:00:00+01:00";
  row.site = site;
  row.service = "http://service" + std::to_string(line) + ".test/?q=";
  row.line = line;
  row.target = row.service + site;
  row.outcome = outcome;
  row.reason = reason;
  row.title = "title of " + std::to_string(line);
  return row;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The rows of a page's table of services, each as its line.
Strings ServiceRows(const std::string& page) {
  Strings rows;
  for (auto at = page.find("<tr class=\"r-"); at != std::string::npos;
       at = page.find("<tr class=\"r-", at + 1)) {
    rows.push_back(page.substr(at, page.find('\n', at) + 1 - at));
  }
  return rows;
}

// Every address of a link on the page that is no web address: the links between the pages.
Strings LocalLinks(const std::string& page) {
  Strings links;
  for (auto at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
    const std::string link = page.substr(at + 6, page.find('"', at + 6) - at - 6);
    if (link.rfind("http", 0) != 0) links.push_back(link);
  }
  return links;
}

class ReportSitePagesTest : public ::testing::Test {
 protected:
  ReportSitePagesTest() {
    char pattern[] = "/tmp/tav-site-pages-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::filesystem::create_directory(folder_ / "out");
  }
  ~ReportSitePagesTest() override { std::filesystem::remove_all(folder_); }

  std::string Report(const std::vector<ReportRow>& rows) {
    const std::string path = (folder_ / "run.csv").string();
    std::string bytes(kReportHeader);
    for (const ReportRow& row : rows) bytes += EncodeReportRow(row);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  int Make(const std::vector<ReportRow>& rows, std::uint64_t page_bytes) {
    return MakeReportPage({Report(rows)}, Page(), out_, errors_, ReportPageLimits{page_bytes, page_bytes});
  }
  std::string Page() const { return (folder_ / "out" / "job.html").string(); }
  Strings Files(const std::filesystem::path& folder) const {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The pages beside the overview.
  Strings SitePages() const {
    Strings pages = Files(folder_ / "out");
    pages.erase(std::remove(pages.begin(), pages.end(), "job.html"), pages.end());
    return pages;
  }

  std::filesystem::path folder_;
  std::ostringstream out_;
  std::ostringstream errors_;
};

// A job of three sites, run twice: the second run's rows come after every site's first ones (as a
// re-check appends them), so the rows of a site are far apart in the file.
std::vector<ReportRow> TwoRuns() {
  std::vector<ReportRow> rows;
  for (const char* site : {"s10.test", "s2.test", "s1.test"}) {
    for (unsigned long line = 1; line <= 6; ++line)
      rows.push_back(Row(site, line, Outcome::Failed, "HTTP 503"));
  }
  for (const char* site : {"s1.test", "s2.test", "s10.test"}) {
    for (unsigned long line = 2; line <= 6; line += 2)
      rows.push_back(Row(site, line, Outcome::Linked, "second"));
    rows.push_back(Row(site, 5, Outcome::Failed, site == std::string("s1.test") ? "DNS" : "HTTP 500"));
  }
  return rows;
}

std::uint64_t RowBytes(const std::vector<ReportRow>& rows) {
  std::map<std::pair<std::string, std::string>, std::string> latest;
  for (const ReportRow& row : rows)
    latest[{row.site, row.service}] = ServiceRowHtml(row.service, row.site, row);
  std::uint64_t bytes = 0;
  for (const auto& [key, line] : latest) bytes += line.size();
  return bytes;
}

// The page stays one while its rows fit, to the byte; one byte less and the rows go to a page a site.
TEST_F(ReportSitePagesTest, SplitsOnlyWhenTheRowsPassTheLimit) {
  const std::vector<ReportRow> rows = TwoRuns();
  const std::uint64_t bytes = RowBytes(rows);

  ASSERT_EQ(Make(rows, bytes), 0) << errors_.str();
  EXPECT_EQ(Files(folder_ / "out"), Strings{"job.html"});
  EXPECT_EQ(ServiceRows(Read(Page())).size(), 18u);
  const std::string one_page_summary = out_.str();

  out_.str("");
  ASSERT_EQ(Make(rows, bytes - 1), 0) << errors_.str();
  EXPECT_EQ(SitePages(), (Strings{"job.site-001-s1.test.html", "job.site-002-s2.test.html",
                                  "job.site-003-s10.test.html"}));
  EXPECT_EQ(out_.str(), one_page_summary) << "the summary does not change with the pages";
  const std::string overview = Read(Page());
  EXPECT_TRUE(ServiceRows(overview).empty()) << "the overview holds no rows";
  EXPECT_NE(overview.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
            std::string::npos);
  EXPECT_EQ(Files(folder_), (Strings{"out", "run.csv"})) << "nothing is left beside the pages";
}

// Each site's page holds its latest rows, each once, in the order of the lines, and none of
// another site; a site cut into several pages has every row on one of them.
TEST_F(ReportSitePagesTest, EveryLatestRowIsOnItsSitesPageOnce) {
  const std::vector<ReportRow> rows = TwoRuns();
  for (const std::uint64_t limit : {RowBytes(rows) - 1, std::uint64_t{1200}, std::uint64_t{1}}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove_all(folder_ / "out");
    std::filesystem::create_directory(folder_ / "out");
    ASSERT_EQ(Make(rows, limit), 0) << errors_.str();
    std::map<std::string, Strings> shown;  // by site
    for (const std::string& name : SitePages()) {
      const std::string page = Read(folder_ / "out" / name);
      const std::string site = name.substr(name.find('-', name.find(".site-") + 6) + 1);
      for (const std::string& row : ServiceRows(page)) {
        EXPECT_NE(row.find("<td>" + site.substr(0, site.size() - 5) + "</td>"), std::string::npos) << row;
        shown[site.substr(0, site.size() - 5)].push_back(row);
      }
      if (limit == 1) {
        EXPECT_EQ(ServiceRows(page).size(), 1u) << "a row over the limit has a page of its own";
      }
    }
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& [site, lines] : shown) {
      Strings expected;
      for (unsigned long line = 1; line <= 6; ++line) {
        ReportRow latest;
        for (const ReportRow& row : rows) {
          if (row.site == site && row.line == line) latest = row;
        }
        expected.push_back(ServiceRowHtml(latest.service, site, latest));
      }
      EXPECT_EQ(lines, expected) << site;
    }
  }
}

// The overview links each site's pages, and each of them back to the overview and to the other pages
// of its site; no page is left without a link.
TEST_F(ReportSitePagesTest, TheLinksBetweenThePagesLeadToThem) {
  ASSERT_EQ(Make(TwoRuns(), 1200), 0) << errors_.str();
  std::set<std::string> linked;
  for (const std::string& link : LocalLinks(Read(Page()))) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "out" / link)) << link;
    linked.insert(link);
  }
  const Strings pages = SitePages();
  EXPECT_GT(pages.size(), 3u) << "a site of more than one page";
  EXPECT_EQ(linked, std::set<std::string>(pages.begin(), pages.end()));
  for (const std::string& page : pages) {
    const Strings links = LocalLinks(Read(folder_ / "out" / page));
    EXPECT_NE(std::find(links.begin(), links.end(), "job.html"), links.end()) << page;
    for (const std::string& link : links)
      EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "out" / link));
  }
}

// The overview names the dead services with the reasons each gave and how many sites gave each, and
// the services that failed for the most sites.
TEST_F(ReportSitePagesTest, TheOverviewShowsTheDeadServicesAndTheMostFailed) {
  ASSERT_EQ(Make(TwoRuns(), 1), 0) << errors_.str();
  const std::string overview = Read(Page());
  EXPECT_NE(overview.find("\nhttp://service5.test/?q=\n</textarea>"), std::string::npos) << overview;
  EXPECT_EQ(overview.find("\nhttp://service1.test/?q=\n</textarea>"), std::string::npos)
      << "one failure is no proof";
  EXPECT_NE(overview.find("?q=</td><td>HTTP 500 (2 sites); DNS (1 site)</td>"), std::string::npos)
      << "the latest reasons alone";
  const auto most = overview.find("The services that failed most");
  ASSERT_NE(most, std::string::npos);
  EXPECT_LT(overview.find("service1.test", most), overview.find("service5.test", most))
      << "equal counts keep the order of the lines";
  EXPECT_NE(overview.find("3 of 3 sites", most), std::string::npos);
  EXPECT_EQ(overview.find("service2.test", most), std::string::npos) << "linked everywhere";
}

// A site's name is hostile input: its pages stay in the folder of the overview, under names that
// hold only safe characters, and the name on them is escaped.
TEST_F(ReportSitePagesTest, HostileSiteNamesStayInTheFolder) {
  const Strings sites = {
      "../x",      "a/b",     "/etc/passwd", "..", ".", "<script>alert(1)</script>", std::string(300, 'y'),
      "пример.рф", "a\\b\nc", "job.html"};
  std::vector<ReportRow> rows;
  for (const std::string& site : sites) rows.push_back(Row(site, 1, Outcome::Linked));
  ASSERT_EQ(Make(rows, 1), 0) << errors_.str();
  EXPECT_EQ(Files(folder_), (Strings{"out", "run.csv"}));
  const Strings pages = SitePages();
  ASSERT_EQ(pages.size(), sites.size());
  for (const std::string& name : pages) {
    EXPECT_EQ(name.rfind("job.site-", 0), 0u) << name;
    EXPECT_LE(name.size(), 90u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos)
        << name;
    const std::string page = Read(folder_ / "out" / name);
    EXPECT_EQ(page.find("<script"), std::string::npos) << name;
  }
  EXPECT_NE(Read(Page()).find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST(SitePageName, NumbersTheSitesAndThePartsAndKeepsTheNameSafe) {
  struct Case {
    std::string page;
    std::size_t number, count, part;
    std::string site, name;
  };
  const std::vector<Case> cases = {
      {"job.html", 1, 3, 0, "a.test", "job.site-001-a.test.html"},
      {"job.HTM", 12, 1500, 0, "a.test", "job.site-0012-a.test.html"},
      {"report", 2, 3, 1, "a.test", "report.site-002.2-a.test.html"},
      {"job.html", 3, 3, 0, "../../x y", "job.site-003-.._.._x_y.html"},
      {"job.html", 1, 1, 0, "", "job.site-001.html"},
      {"job.html", 1, 1, 0, "й", "job.site-001-__.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(SitePageName(c.page, c.number, c.count, c.part, c.site), c.name);
}

// A run's own page splits as one made from reports, in the order of the sites' first rows.
TEST_F(ReportSitePagesTest, ARunsPageSplitsToo) {
  const std::string path = Report(TwoRuns());
  ReportFile report(path);
  RunReportPage(Page(), path, report, ReportPageLimits{1, 1}).Write();
  const Strings pages = SitePages();
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().rfind("job.site-001-s10.test", 0), 0u) << pages.front();
}

// Pages that cannot be written say which and where, and leave nothing behind.
TEST_F(ReportSitePagesTest, PagesThatCannotBeWrittenSayWhere) {
  const std::string report = Report(TwoRuns());
  const std::string page = (folder_ / "no" / "job.html").string();
  EXPECT_EQ(MakeReportPage({report}, page, out_, errors_, ReportPageLimits{1, 1}), 1);
  EXPECT_NE(errors_.str().find("Cannot write \"job.html\" in " + (folder_ / "no").string() +
                               ": the folder does not exist."),
            std::string::npos)
      << errors_.str();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Files(folder_), (Strings{"out", "run.csv"}));
}

}  // namespace
}  // namespace tav
