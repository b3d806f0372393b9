// The report page from report rows: what it counts, the dead services, hostile cells, and the page
// made from report files on the disk.
#include "user_files/report_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "user_files/atomic_file.h"
#include "user_files/report_csv.h"
#include "user_files/report_overview.h"
#include "user_files/report_page_file.h"

namespace tav {
namespace {

using Strings = std::vector<std::string>;

// Checks the report page at three levels: the counts and dead services that ReportOverview draws
// from rows, the HTML that BuildReportPage makes of them, and MakeReportPage, which goes from
// report files to a page file and a printed summary. Row makes the rows in memory, with fixed
// values for the fields a test does not care about and a target joined from service and site. The
// order of the Add calls matters, because a later row for the same service and site takes the
// place of the earlier one in the counts. The file tests share a fixture that gives each of them a
// temporary folder and two streams for output and errors.
ReportRow Row(const std::string& site, const std::string& service, Outcome outcome,
              const std::string& reason = "", const std::string& title = "") {
  ReportRow row;
  row.time = "2026-12-22T10:00:00+01:00";
  row.site = site;
  row.service = service;
  row.line = 1;
  row.target = service + site;
  row.outcome = outcome;
  row.reason = reason;
  row.title = title;
  return row;
}

// The search goes on one character after each hit, so overlapping occurrences count as well: "aa"
// is found twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The web.txt lines in the dead services' box.
Strings DeadBox(const std::string& page) {
  const auto start = page.find("<textarea class=\"dead\"");
  // A page without the box gives an empty list, the same as a box without lines.
  if (start == std::string::npos) return {};
  // Relies on a line break right after the opening tag. Both characters are skipped, so the first
  // line read is a service and not an empty string.
  const auto text = page.find(">\n", start) + 2;
  std::istringstream lines(page.substr(text, page.find("</textarea>", text) - text));
  Strings found;
  for (std::string line; std::getline(lines, line);) found.push_back(line);
  return found;
}

TEST(ReportOverview, TheLatestRowOfEachServiceAndSiteCounts) {
  ReportOverview overview;
  overview.Add(Row("a.test", "http://one/", Outcome::Failed, "HTTP 500"));
  overview.Add(Row("a.test", "http://two/", Outcome::Linked));
  overview.Add(Row("b.test", "http://one/", Outcome::Skipped, "bad address"));
  overview.Add(Row("a.test", "http://one/", Outcome::Mentioned));  // a resumed run's second try
  EXPECT_EQ(overview.sites(), (Strings{"a.test", "b.test"}));
  ASSERT_EQ(overview.services().size(), 2u);
  // rows() counts each row added, the replaced one included, while the counts below take one row
  // per service and site.
  EXPECT_EQ(overview.rows(), 4);
  const OutcomeCounts a = overview.CountsOf(0);
  EXPECT_EQ(a.total(), 2);
  EXPECT_EQ(a.mentioned, 1);
  EXPECT_EQ(a.linked, 1);
  EXPECT_EQ(a.failed, 0);
  EXPECT_EQ(overview.CountsOf(1).skipped, 1);
}

// Linked rows count by follow status, and an unchecked row counts apart from a loaded one, in the
// sites' table and in the services' choice.
TEST(ReportPage, CountsLinkedRowsByFollowStatusAndUncheckedOnesApart) {
  ReportOverview overview;
  const struct {
    const char* service;
    Outcome outcome;
    // The rel text decides the follow status. An empty one and "noopener" count as followed;
    // "nofollow", "ugc" and "Sponsored" do not, and the capital S shows that case makes no
    // difference.
    const char* rel;
  } rows[] = {{"http://one/", Outcome::Linked, ""},           {"http://two/", Outcome::Linked, "noopener"},
              {"http://three/", Outcome::Linked, "nofollow"}, {"http://four/", Outcome::Linked, "ugc"},
              {"http://five/", Outcome::Linked, "Sponsored"}, {"http://six/", Outcome::Unchecked, ""},
              {"http://seven/", Outcome::Loaded, ""}};
  for (const auto& row : rows) {
    ReportRow added = Row("a.test", row.service, row.outcome);
    added.rel = row.rel;
    overview.Add(added);
  }
  const OutcomeCounts counts = overview.CountsOf(0);
  EXPECT_EQ(counts.linked, 5);
  EXPECT_EQ(counts.followed, 2);
  EXPECT_EQ(counts.unchecked, 1);
  EXPECT_EQ(counts.loaded, 1);
  const std::string page = BuildReportPage(overview, {{"run.csv"}, "now"});
  // Matched as one string, so the order of the three cells is checked too. The last is the rest of
  // the linked rows: 5 - 2 = 3.
  EXPECT_NE(
      page.find("<td class=\"n\" data-outcome=\"linked\">5</td><td class=\"n\" data-follow=\"followed\">2"
                "</td><td class=\"n\" data-follow=\"not followed\">3</td>"),
      std::string::npos);
  EXPECT_NE(page.find("<td class=\"n\" data-outcome=\"unchecked\">1</td>"), std::string::npos);
  EXPECT_NE(page.find(">linked (5: 2 followed, 3 not followed)</label>"), std::string::npos);
  EXPECT_NE(page.find(">unchecked (1)</label>"), std::string::npos);
  // The rows are chosen by CSS alone, as the page has no scripts. The ~ selector reaches only a
  // table that comes after the checked input under the same parent, so moving either one would
  // break the choice.
  EXPECT_NE(page.find("#show-unchecked:checked ~ table tbody tr:not(.r-unchecked)"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "<tr class=\"r-unchecked\">"), 1u);
}

// Dead: failed or skipped for every site in two runs, or in a re-check after a run; a service that
// was down once, or that works for one site, is not.
TEST(ReportOverview, DeadServicesFailedForEverySiteTwiceOrInARecheck) {
  ReportOverview overview;
  for (const char* site : {"a.test", "b.test"}) {
    for (int run = 0; run < 2; ++run) {  // a run, and the resumed run that asked again
      overview.Add(Row(site, "http://dead/", Outcome::Failed, "connection refused"));
      overview.Add(Row(site, "http://skipped/", Outcome::Skipped, "bad address"));
    }
    // Works for both sites, so it is never a candidate.
    overview.Add(Row(site, "http://fine/", Outcome::Loaded));
    overview.Add(Row(site, "http://once/", Outcome::Failed, "HTTP 503"));  // down for an hour
    overview.Add(Row(site, "http://gone/", Outcome::Linked));
    // The reason's "re-check of" marks this row as a re-check. One such failure after a run is
    // enough, even though the run itself found the service working.
    overview.Add(
        Row(site, "http://gone/", Outcome::Failed, "re-check of 2026-12-29T02:00:00+01:00; HTTP 404"));
  }
  overview.Add(Row("a.test", "http://half/", Outcome::Failed, "HTTP 404"));
  overview.Add(Row("a.test", "http://half/", Outcome::Failed, "HTTP 404"));
  // Two failures for a.test do not count when the service works for b.test.
  overview.Add(Row("b.test", "http://half/", Outcome::Linked));
  overview.Add(Row("a.test", "http://unasked/", Outcome::Failed, "HTTP 404"));  // no row for b.test yet
  overview.Add(Row("a.test", "http://unasked/", Outcome::Failed, "HTTP 404"));
  for (const char* site : {"a.test", "b.test"}) {  // failed, worked, then failed once in a new run
    overview.Add(Row(site, "http://revived/", Outcome::Failed, "HTTP 503"));
    // The success between the two failures starts the count again: each site ends with one failure
    // since it last worked, which is below two.
    overview.Add(Row(site, "http://revived/", Outcome::Loaded));
    overview.Add(Row(site, "http://revived/", Outcome::Failed, "HTTP 503"));
  }
  overview.Add(Row("a.test", "http://mixed/", Outcome::Failed, "HTTP 503"));  // twice for one site only
  overview.Add(Row("a.test", "http://mixed/", Outcome::Failed, "HTTP 503"));
  // Its latest row is a failure for both sites, but b.test has only one, and the rule of two runs
  // must hold for each site.
  overview.Add(Row("b.test", "http://mixed/", Outcome::Failed, "HTTP 503"));
  Strings dead;
  for (const ReportOverview::Service* service : overview.DeadServices()) dead.push_back(service->service);
  // The services come in the order they were first added. An alphabetical list would put gone
  // before skipped.
  EXPECT_EQ(dead, (Strings{"http://dead/", "http://skipped/", "http://gone/"}));

  const std::string page = BuildReportPage(overview, {{"run.csv"}, "now"});
  EXPECT_EQ(DeadBox(page), dead);
  EXPECT_NE(page.find("<p>3 services failed or were skipped so for every site"), std::string::npos);
  EXPECT_NE(page.find("in at least two runs (a resumed run asks again), or in a re-check after a run"),
            std::string::npos)
      << "the page says the rule";

  // The order of the sites changes nothing of it.
  overview.SortSitesByName();
  dead.clear();
  for (const ReportOverview::Service* service : overview.DeadServices()) dead.push_back(service->service);
  EXPECT_EQ(dead, (Strings{"http://dead/", "http://skipped/", "http://gone/"}));
}

TEST(ReportOverview, OneFailureOfAOneSiteReportIsNoDeadService) {
  ReportOverview one;
  // With a single site, "failed for every site" is true after one bad answer, so only the rule of
  // two runs keeps this service off the list.
  one.Add(Row("a.test", "http://dead/", Outcome::Failed, "HTTP 503"));
  EXPECT_TRUE(one.DeadServices().empty());
  EXPECT_NE(BuildReportPage(one, {{"run.csv"}, "now"}).find("<p>No service failed or was skipped so"),
            std::string::npos);
  // The second failure of the same service and site reaches the limit, and the page's sentence
  // changes to the singular.
  one.Add(Row("a.test", "http://dead/", Outcome::Failed, "HTTP 503"));
  EXPECT_NE(
      BuildReportPage(one, {{"run.csv"}, "now"}).find("<p>1 service failed or was skipped so for every site"),
      std::string::npos);
}

TEST(ReportOverview, SortingTheSitesKeepsEachRowWithItsSite) {
  ReportOverview overview;
  // Added before s2.test, so the sort has to swap the two sites. It must read the digits as a
  // number, since plain text order puts s10 before s2.
  overview.Add(Row("s10.test", "http://one/", Outcome::Linked));
  overview.Add(Row("s2.test", "http://one/", Outcome::Failed, "HTTP 500"));
  overview.Add(Row("s2.test", "http://two/", Outcome::Mentioned));
  overview.SortSitesByName();
  EXPECT_EQ(overview.sites(), (Strings{"s2.test", "s10.test"}));
  // CountsOf takes a position in sites(), which now means s2.test. Had the sort moved the names
  // without the rows, this would still give the counts of s10.test.
  EXPECT_EQ(overview.CountsOf(0).failed, 1);
  EXPECT_EQ(overview.CountsOf(0).mentioned, 1);
  EXPECT_EQ(overview.CountsOf(1).linked, 1);
  // The latest rows of a service are found by the site's position too, so they must be renumbered
  // with the sites: 1 is now s10.test.
  EXPECT_EQ(overview.services().front()->latest.at(1).site, "s10.test");
}

// A report TAV did not write may hold a title of any length: the page shows its first 300 characters.
TEST(ReportPage, ALongTitleIsCut) {
  ReportOverview overview;
  std::string title;
  for (int i = 0; i < 400; ++i) title += "\u044f";  // two bytes each
  overview.Add(Row("a.test", "http://svc/", Outcome::Linked, "", title));
  const std::string page = BuildReportPage(overview, {{"foreign.csv"}, "now"});
  // 300 letters of two bytes are 600 bytes. A cut that counted bytes would stop after 150 letters.
  EXPECT_NE(page.find("<td class=\"title\">" + title.substr(0, 600) + "</td>"), std::string::npos);
  // 602 bytes are 301 letters: the longer text may stand nowhere in the page, attributes included.
  EXPECT_EQ(page.find(title.substr(0, 602)), std::string::npos);
}

// Every text of a row comes from a page or a file the user did not write: none of it may become markup.
TEST(ReportPage, EveryCellIsEscaped) {
  // Holds what could end each place the text lands in: tags for a cell, a closing title for the
  // title element, both quotes for an attribute, and an ampersand.
  const std::string hostile = "<script>document.title='x'</script><img src=x onerror=alert(1)></title>\"'&";
  ReportOverview overview;
  ReportRow row = Row(hostile + ".test", "http://svc/?q=" + hostile, Outcome::Failed, hostile, hostile);
  // Begins as a web address, so it does become a link, and its quote tries to end the href early.
  row.final_address = "http://svc/\"><script>alert(2)</script>";
  row.link = "javascript:alert(3)";
  row.rel = hostile;
  overview.Add(row);
  // The source's name and the second text reach the page as well, so they carry the same string.
  const std::string page = BuildReportPage(overview, {{hostile + ".csv"}, hostile});
  EXPECT_EQ(Occurrences(page, "<script"), 0u);
  EXPECT_EQ(Occurrences(page, "<img"), 0u);
  // The words may appear as text, but not followed by a raw > sign.
  EXPECT_EQ(Occurrences(page, "onerror=alert(1)>"), 0u);
  EXPECT_EQ(Occurrences(page, "href=\"javascript"), 0u) << "only a web address is a link";
  EXPECT_NE(page.find("&lt;script&gt;document.title=&#39;x&#39;&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"http://svc/&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;\""),
            std::string::npos);
  // The page's own title and the bars' part names are the only titles.
  EXPECT_EQ(Occurrences(page, "</title>"), 2u);
}

TEST(ReportPage, ForbidsScriptsAndEveryLoad) {
  // An overview without rows must still give a whole page.
  const std::string page = BuildReportPage(ReportOverview(), {{"run.csv"}, "now"});
  const auto policy = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';");
  ASSERT_NE(policy, std::string::npos);
  // A policy in a meta element governs only what comes after it, so it has to stand ahead of the
  // rest of the head.
  EXPECT_LT(policy, page.find("<title>"));
  EXPECT_EQ(Occurrences(page, "<script"), 0u);
  // A style sheet can load things without any script, through @import or url(), so neither may
  // appear.
  EXPECT_EQ(Occurrences(page, "@import"), 0u);
  EXPECT_EQ(Occurrences(page, "url("), 0u);
  EXPECT_NE(page.find("No service failed"), std::string::npos);
}

// Each part of a site's bar is as long as its share of the site's services.
TEST(ReportPage, TheBarsPartsAreTheShares) {
  ReportOverview overview;
  const std::vector<std::pair<Outcome, int>> parts = {
      {Outcome::Linked, 6}, {Outcome::Mentioned, 3}, {Outcome::Failed, 2}, {Outcome::Skipped, 1}};
  // Runs on across the outcomes, so each row gets a service of its own. A repeated name would
  // replace an earlier row and the total would fall below 12.
  int n = 0;
  for (const auto& [outcome, count] : parts) {
    for (int i = 0; i < count; ++i)
      overview.Add(Row("a.test", "http://s" + std::to_string(n++) + "/", outcome));
  }
  const std::string page = BuildReportPage(overview, {{"run.csv"}, "now"});
  // <rect class="part" data-outcome="linked" data-count="6" x="0.00" y="0" width="180.00" ...>
  auto attribute = [&page](std::size_t from, const std::string& name) {
    // Starts at the given rect and skips the name, the equals sign and the opening quote, hence +
    // 2. An attribute missing from that rect would be taken from a later element.
    const auto start = page.find(name + "=\"", from) + name.size() + 2;
    return page.substr(start, page.find('"', start) - start);
  };
  Strings seen;
  for (auto at = page.find("<rect class=\"part\""); at != std::string::npos;
       at = page.find("<rect class=\"part\"", at + 1)) {
    const std::string outcome = attribute(at, "data-outcome");
    seen.push_back(outcome);
    // The whole bar is 360 wide for 12 services, so 6 linked give 180, 3 mentioned 90, 2 failed 60
    // and 1 skipped 30. The tolerance covers widths written with two decimals.
    EXPECT_NEAR(std::stod(attribute(at, "width")), 360.0 * std::stod(attribute(at, "data-count")) / 12, 0.01)
        << outcome;
  }
  EXPECT_EQ(seen, (Strings{"linked", "mentioned", "failed", "skipped"})) << "no part for an outcome of none";
}

// GoogleTest makes a new object of this class for each test, so the folder and both streams start
// empty every time and no test sees the files of another.
class ReportPageFileTest : public ::testing::Test {
 protected:
  ReportPageFileTest() {
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
    // the six X characters.
    char pattern[] = "/tmp/tav-page-test-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  // Takes the folder with all its contents. Symbolic links in it are removed themselves and not
  // followed.
  ~ReportPageFileTest() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes can be read
    // by the time the path is returned. A subfolder in the name must exist already.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Uses the program's own header and row encoder, so a change of the format reaches these files
  // without an edit here.
  std::string Report(const std::string& name, const std::vector<ReportRow>& rows) {
    std::string bytes(kReportHeader);
    for (const ReportRow& row : rows) bytes += EncodeReportRow(row);
    return Write(name, bytes);
  }
  // A file that cannot be opened reads as an empty string, not as an error.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Names at the top level only, subfolders included but not what is in them. Sorted because a
  // directory iterator promises no order.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
  std::ostringstream out_;
  std::ostringstream errors_;
};

// The folder of a batch job: one report a site, the sites in the order people sort them whatever
// the order of the files, then the summary of each site and of the job.
TEST_F(ReportPageFileTest, AFolderOfReportsIsOneJob) {
  std::filesystem::create_directory(folder_ + "/reports");
  std::filesystem::create_directory(folder_ + "/reports/old.csv");  // a folder, not a report
  Write("reports/notes.txt", "not a report");
  // Plain text order would put s10.test before s2.test; the summary and the page must both give
  // S1, s2, s10.
  for (const char* site : {"s10.test", "s2.test", "S1.test"}) {
    Report(std::string("reports/") + site + ".csv", {Row(site, "http://dead/", Outcome::Failed, "HTTP 503"),
                                                     Row(site, "http://fine/", Outcome::Linked)});
  }
  const std::string html = folder_ + "/job.html";
  // The slash at the end of the path must not cost the folder its name: the page still calls its
  // source "reports".
  ASSERT_EQ(MakeReportPage({folder_ + "/reports/"}, html, out_, errors_), 0) << errors_.str();
  // Compared whole, so the order of the lines counts. Each site has one linked and one failed row,
  // 2 targets, and three sites make 6. Row leaves rel empty, so the linked ones are followed.
  EXPECT_EQ(out_.str(),
            "S1.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, "
            "1 failed, 0 skipped\n"
            "s2.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, "
            "1 failed, 0 skipped\n"
            "s10.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, "
            "1 failed, 0 skipped\n"
            "3 sites: 6 targets: 3 linked (3 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, "
            "3 failed, 0 skipped\n");
  const std::string page = Read(html);
  const auto s1 = page.find(">S1.test<");
  const auto s2 = page.find(">s2.test<");
  const auto s10 = page.find(">s10.test<");
  // Enough for all three: npos is the largest value, so once s10 is found, the two comparisons
  // below fail if s1 or s2 is missing.
  ASSERT_NE(s10, std::string::npos);
  EXPECT_LT(s1, s2);
  EXPECT_LT(s2, s10);
  EXPECT_NE(page.find("<span class=\"source\">reports</span>;"), std::string::npos)
      << "the folder is named once, as the page's source";
}

TEST_F(ReportPageFileTest, AFolderWithoutReportsIsRefused) {
  std::filesystem::create_directory(folder_ + "/empty");
  // The folder is not empty, but nothing in it ends in .csv.
  Write("empty/sites.txt", "a.test\n");
  // Status 2 is for reports that cannot be used; a page that cannot be written gives 1.
  EXPECT_EQ(MakeReportPage({folder_ + "/empty"}, folder_ + "/job.html", out_, errors_), 2);
  EXPECT_EQ(errors_.str(), "tav: Cannot use the report \"empty\" in " + folder_ +
                               ": it is a folder that holds no report (no file whose name ends in .csv).\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/job.html"));
}

TEST_F(ReportPageFileTest, MakesOnePageFromTheReportsOfManyMachines) {
  // The dead service fails twice here and twice in b.csv, so it is dead only once the rows of both
  // files are taken together for both sites.
  const std::string a = Report("a.csv", {Row("a.test", "http://dead/", Outcome::Failed, "HTTP 500"),
                                         Row("a.test", "http://fine/", Outcome::Linked),
                                         Row("a.test", "http://dead/", Outcome::Failed, "HTTP 500")});
  const std::string b =
      Report("b.csv", {Row("b.test", "http://dead/", Outcome::Failed, "connection refused"),
                       Row("b.test", "http://fine/", Outcome::Loaded),
                       Row("b.test", "http://dead/", Outcome::Failed, "connection refused")});
  const std::string html = folder_ + "/page.html";
  EXPECT_EQ(MakeReportPage({a, b}, html, out_, errors_), 0) << errors_.str();
  const std::string page = Read(html);
  EXPECT_NE(page.find("a.test"), std::string::npos);
  EXPECT_NE(page.find("b.test"), std::string::npos);
  EXPECT_EQ(DeadBox(page), (Strings{"http://dead/"}));
  EXPECT_EQ(Files(), (Strings{"a.csv", "b.csv", "page.html"})) << "a temporary file was left";
  // The word struct is needed because the function stat has the same name.
  struct stat info {};
  ASSERT_EQ(stat(html.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Made again, it keeps the mode the user gave it.
  chmod(html.c_str(), 0600);
  // Made from a.csv alone, so the last check, that b.test is gone, shows that the old page was
  // replaced.
  EXPECT_EQ(MakeReportPage({a}, html, out_, errors_), 0);
  ASSERT_EQ(stat(html.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(html).find("b.test"), std::string::npos);
}

struct RefusalRow {
  const char* name;
  std::string bytes;  // of the second report; empty: no such file
  std::string cause;
};

// The fixture is already a GoogleTest Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReportPageRefusalTest : public ReportPageFileTest, public ::testing::WithParamInterface<RefusalRow> {};

// A file that is no report stops the page: a line that names it and the cause, status 2, nothing written.
TEST_P(ReportPageRefusalTest, NamesTheFileAndWritesNothing) {
  const std::string good = Report("good.csv", {Row("a.test", "http://s/", Outcome::Linked)});
  // An empty text creates no file, so the path points at nothing.
  const std::string bad =
      GetParam().bytes.empty() ? folder_ + "/bad.csv" : Write("bad.csv", GetParam().bytes);
  // An earlier page is put in place so that a refused job can be seen to leave it unchanged.
  const std::string html = Write("page.html", "the page before");
  // The good report comes first and is read before the bad one fails, yet nothing of it may be
  // printed or written.
  EXPECT_EQ(MakeReportPage({good, bad}, html, out_, errors_), 2);
  EXPECT_EQ(out_.str(), "") << "a summary of a job not read";
  // rfind from position 0 can match only at the very start, so this checks how the message begins.
  EXPECT_EQ(errors_.str().rfind("tav: Cannot use the report \"bad.csv\" in " + folder_ + ": ", 0), 0u)
      << errors_.str();
  EXPECT_NE(errors_.str().find(GetParam().cause), std::string::npos) << errors_.str();
  EXPECT_EQ(Read(html), "the page before");
}

// Rows are counted with the header as row 1, so the first one after it is row 2. The row with the
// unknown outcome has the full twelve cells, which leaves the word "great" as the only cause to
// refuse it.
INSTANTIATE_TEST_SUITE_P(
    Files, ReportPageRefusalTest,
    ::testing::Values(
        RefusalRow{"Missing", "", "there is no such file"},
        RefusalRow{"ASpreadsheet", "name,price\r\nbread,2\r\n", "not a TAV report"},
        RefusalRow{"ARowOfElevenCells", std::string(kReportHeader) + "a,b,c,d,e,linked,g,h,i,j,k\r\n",
                   "row 2 has 11 cells, not 12"},
        RefusalRow{"AnUnknownOutcome", std::string(kReportHeader) + "t,s,v,1,x,great,,,,,,\r\n", "great"}),
    [](const ::testing::TestParamInfo<RefusalRow>& row) { return std::string(row.param.name); });

TEST_F(ReportPageFileTest, NeverWritesOverAReport) {
  const std::string report = Report("run.csv", {Row("a.test", "http://s/", Outcome::Linked)});
  const std::string bytes = Read(report);
  // The link's name differs from the report's, so comparing the two paths as text would not show
  // that they are the same file.
  std::filesystem::create_symlink(report, folder_ + "/link.html");
  EXPECT_EQ(MakeReportPage({report}, folder_ + "/link.html", out_, errors_), 1);
  EXPECT_NE(errors_.str().find("it is the report"), std::string::npos) << errors_.str();
  // The status alone would not prove that the report was left as it was.
  EXPECT_EQ(Read(report), bytes);
}

// A page behind a symbolic link (from a web server's folder) is written where the link points: the
// link stays, and what it shows is the new page.
TEST_F(ReportPageFileTest, APageBehindASymbolicLinkIsWrittenWhereItPoints) {
  const std::string report = Report("run.csv", {Row("a.test", "http://s/", Outcome::Linked)});
  std::filesystem::create_directory(folder_ + "/pub");
  const std::string shown = Write("pub/page.html", "the page before");
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  std::filesystem::create_symlink("pub/page.html", folder_ + "/link.html");
  EXPECT_EQ(MakeReportPage({report}, folder_ + "/link.html", out_, errors_), 0) << errors_.str();
  // Renaming a new file onto the link's own path would replace the link with a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/link.html"));
  EXPECT_NE(Read(shown).find("a.test"), std::string::npos) << "the page the link shows is the old one";
  // No temporary file may stay beside the link, and the count below checks the same for the folder
  // it points into.
  EXPECT_EQ(Files(), (Strings{"link.html", "pub", "run.csv"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ + "/pub"),
                          std::filesystem::directory_iterator()),
            1)
      << "a temporary file was left";
}

TEST_F(ReportPageFileTest, APageThatCannotBeWrittenSaysWhere) {
  const std::string report = Report("run.csv", {Row("a.test", "http://s/", Outcome::Linked)});
  // The folder "no" was never made, and the message must give it as the cause.
  EXPECT_EQ(MakeReportPage({report}, folder_ + "/no/page.html", out_, errors_), 1);
  EXPECT_EQ(errors_.str(),
            "tav: Cannot write \"page.html\" in " + folder_ + "/no: the folder does not exist.\n");
  // A folder now has the page's name, so the write has to fail at a path whose parent does exist.
  std::filesystem::create_directory(folder_ + "/page.html");
  EXPECT_THROW(WriteFileAtomically(folder_ + "/page.html", "x", {}), AtomicFileError);
  // The failed write leaves the folder in place and no temporary file beside it.
  EXPECT_EQ(Files(), (Strings{"page.html", "run.csv"}));
}

}  // namespace
}  // namespace tav
