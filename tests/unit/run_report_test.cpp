// Whole runs with a report on the simulated loop: the rows they write, a resumed run, the summary.
#include "run/run_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_window.h"
#include "pages/builtin_pages.h"
#include "run/generation_run.h"
#include "run/run_progress.h"
#include "run/window_commands.h"
#include "user_files/report_row.h"

namespace tav {
namespace {

using testing::FakeBrowser;
using testing::FakeControls;
using testing::FakeLoop;
using Strings = std::vector<std::string>;

const std::string kEndPage = "http://end.test/done.html";

// What a test compares of a row: everything but its time.
std::string Shown(const ReportRow& row) {
  std::ostringstream out;
  out << row.site << " | " << row.service << " | " << row.line << " | " << row.target << " | "
      << OutcomeWord(row.outcome) << " | " << row.reason << " | " << row.http_status << " | "
      << row.final_address << " | " << row.title << " | " << row.link << " | " << row.rel;
  return out.str();
}

PageCompletion Loaded(const std::string& address, LinkFinding finding, const std::string& link = "",
                      const std::string& rel = "") {
  PageCompletion page(address, false, "");
  page.http_status = 200;
  page.final_address = address;
  page.title = "Page";
  page.finding = finding;
  page.link = link;
  page.rel = rel;
  return page;
}

class RunReportTest : public ::testing::Test {
 protected:
  RunReportTest() {
    char pattern[] = "/tmp/tav-report-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/run.csv";
    loop.SetTickHandler([this] { run->Step(); });
  }
  ~RunReportTest() override { std::filesystem::remove_all(folder_); }

  // A run of the program from its start to its end, as if started again with the same report.
  // With `recheck`, a re-check begun at that time; resumed, it finishes the report's last re-check.
  void Run(const std::string& site, bool resume, const std::string& recheck = "") {
    state = RunState();
    state.WebList = web_;
    state.SiteList = sites_;
    controls.site_text = site;
    browser.requests.clear();
    summary.str("");
    ReportFile file(path_);
    std::optional<ReportIndex> index;
    if (resume || !recheck.empty()) index = ReadReportIndex(file);
    const std::string started = resume && !index->last_recheck().empty() ? index->last_recheck() : recheck;
    RunReport report(file, std::move(index), summary, errors,
                     [] { return std::chrono::system_clock::now(); });
    report.SetProgress(progress);
    if (!recheck.empty()) report.SetRecheck(started);
    run.emplace(
        state, controls, browser, loop, loop,
        RunSettings{.report = &report, .end_page_url = kEndPage, .on_run_ended = [this] { ++ended; }});
    run->StartClick();
    loop.RunUntil(loop.Now() + 1e6);
    run.reset();
  }

  void Append(const ReportRow& row) { ReportFile(path_).Append(row); }
  const std::string& Path() const { return path_; }

  Strings Rows() const {
    Strings rows;
    ReportFile(path_).ReadRows([&](ReportRow&& row) { rows.push_back(Shown(row)); });
    return rows;
  }

  LineList web_;
  LineList sites_;
  FakeLoop loop;
  FakeControls controls{loop};
  RunState state;
  FakeBrowser browser{loop, [this](const PageCompletion& page) { run->DocumentComplete(page); }};
  std::optional<GenerationRun> run;
  WindowCommands commands{state, controls};
  std::ostringstream summary;
  std::ostringstream errors;
  int ended = 0;
  RunProgress* progress = nullptr;  // told by the report, when set

 private:
  std::string folder_;
  std::string path_;
};

TEST_F(RunReportTest, EveryTargetGetsOneRowWithWhatItsPageDid) {
  web_ = LineList(Strings{"http://a.test/?u=", "javascript:", "http://c.test/", "http://d.test/{{DOMAIN}}/x",
                          "http://e.test/"});
  browser.outcome["http://a.test/?u=site.test"] =
      Loaded("http://a.test/?u=site.test", LinkFinding::kLinked, "http://site.test/", "nofollow");
  browser.outcome["http://c.test/site.test"] = PageCompletion("http://c.test/site.test", true, "HTTP 404");
  browser.outcome["http://c.test/site.test"].http_status = 404;
  browser.outcome["http://d.test/site.test/x"] = Loaded("http://d.test/site.test/x", LinkFinding::kMentioned);
  // e.test completes without an answer of the check (it left, or crashed, first).

  Run("site.test", false);

  EXPECT_EQ(
      Rows(),
      (Strings{
          "site.test | http://a.test/?u= | 1 | http://a.test/?u=site.test | linked |  | 200 | "
          "http://a.test/?u=site.test | Page | http://site.test/ | nofollow",
          "site.test | javascript: | 2 | javascript:site.test | skipped | not an http address: "
          "javascript:site.test | 0 |  |  |  | ",
          "site.test | http://c.test/ | 3 | http://c.test/site.test | failed | HTTP 404 | 404 |  |  |  | ",
          "site.test | http://d.test/{{DOMAIN}}/x | 4 | http://d.test/site.test/x | mentioned |  | 200 | "
          "http://d.test/site.test/x | Page |  | ",
          "site.test | http://e.test/ | 5 | http://e.test/site.test | unchecked | page left before the check "
          "answered | 0 |  |  |  | ",
      }));
  EXPECT_EQ(browser.checked_for, (Strings{"site.test", "site.test", "site.test", "site.test"}));
  EXPECT_EQ(summary.str(),
            "5 targets: 1 linked (0 followed, 1 not followed), 1 mentioned, 0 loaded, 1 unchecked, 1 failed, "
            "1 skipped\n");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(errors.str(), "");
}

TEST_F(RunReportTest, AGivenUpPageIsAFailedRow) {
  web_ = LineList(Strings{"http://a.test/"});
  browser.load_seconds = -1;  // never completes
  Run("s", false);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0],
            "s | http://a.test/ | 1 | http://a.test/s | failed | no answer in 60 s | 0 |  |  |  | ");
}

TEST_F(RunReportTest, AResumedRunAsksOnlyForWhatIsNotDoneAndPassesTheRestWithoutWaiting) {
  web_ = LineList(Strings{"http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/"});
  for (const char* address : {"http://a.test/s", "http://c.test/s", "http://d.test/s"}) {
    browser.outcome[address] = Loaded(address, LinkFinding::kNone);
  }
  browser.outcome["http://b.test/s"] = PageCompletion("http://b.test/s", true, "connection refused");
  Run("s", false);
  ASSERT_EQ(Rows().size(), 4u);

  browser.outcome["http://b.test/s"] = Loaded("http://b.test/s", LinkFinding::kNone);
  Run("s", true);
  EXPECT_EQ(browser.Requested(), (Strings{"http://b.test/s", kEndPage}));
  EXPECT_EQ(state.BacklinkCount, 1) << "the total counts this run's requests";
  EXPECT_NEAR(browser.requests[1].at - browser.requests[0].at, 20.0, 0.2)
      << "one wait, for the one target asked for again; the end page follows it";
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(Rows()[4],
            "s | http://b.test/ | 2 | http://b.test/s | loaded |  | 200 | http://b.test/s | Page |  | ");
  EXPECT_EQ(summary.str(),
            "4 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 4 loaded, 0 unchecked, 0 failed, "
            "0 skipped\n");

  // Everything done: the run passes every target and goes straight to its end page.
  Run("s", true);
  EXPECT_EQ(browser.Requested(), (Strings{kEndPage}));
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(ended, 3);
}

// A page that left or crashed before the check answered holds no proof either way.
TEST_F(RunReportTest, AResumedRunAsksAgainForAPageThatWasNotChecked) {
  web_ = LineList(Strings{"http://a.test/", "http://b.test/"});
  browser.outcome["http://a.test/s"] = Loaded("http://a.test/s", LinkFinding::kNone);
  Run("s", false);  // b.test completes without an answer of the check
  browser.outcome["http://b.test/s"] = Loaded("http://b.test/s", LinkFinding::kLinked, "http://s/", "");
  Run("s", true);
  EXPECT_EQ(browser.Requested(), (Strings{"http://b.test/s", kEndPage}));
  EXPECT_EQ(summary.str(),
            "2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 1 loaded, 0 unchecked, 0 failed, "
            "0 skipped\n");
}

TEST_F(RunReportTest, AResumedRunMatchesRowsBySiteAndTarget) {
  web_ = LineList(Strings{"http://a.test/", "http://b.test/"});
  for (const char* address : {"http://a.test/one.test", "http://a.test/two.test", "http://b.test/two.test"}) {
    browser.outcome[address] = Loaded(address, LinkFinding::kNone);
  }
  Run("one.test", false);
  Run("two.test", true);
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/two.test", "http://b.test/two.test", kEndPage}));

  // A web.txt that changed since: rows are matched by their target text, not by line numbers.
  web_ = LineList(Strings{"http://new.test/", "http://b.test/"});
  Run("two.test", true);
  EXPECT_EQ(browser.Requested(), (Strings{"http://new.test/two.test", kEndPage}));
}

TEST_F(RunReportTest, ARecheckAsksAgainOnlyForWhatWasLinkedOrMentioned) {
  web_ = LineList(
      Strings{"http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/", "http://e.test/"});
  browser.outcome["http://a.test/s"] = Loaded("http://a.test/s", LinkFinding::kLinked, "http://s/", "");
  browser.outcome["http://b.test/s"] = Loaded("http://b.test/s", LinkFinding::kMentioned);
  browser.outcome["http://c.test/s"] = Loaded("http://c.test/s", LinkFinding::kNone);
  browser.outcome["http://d.test/s"] = PageCompletion("http://d.test/s", true, "HTTP 500");
  browser.outcome["http://e.test/s"] = Loaded("http://e.test/s", LinkFinding::kLinked, "http://s/", "");
  Run("s", false);

  browser.outcome["http://b.test/s"] = Loaded("http://b.test/s", LinkFinding::kLinked, "http://s/", "");
  browser.outcome["http://e.test/s"] = PageCompletion("http://e.test/s", true, "HTTP 404");
  Run("s", false, "2026-12-25T02:00:00+01:00");
  EXPECT_EQ(browser.Requested(),
            (Strings{"http://a.test/s", "http://b.test/s", "http://e.test/s", kEndPage}));
  EXPECT_EQ(summary.str(), "5 targets: 3 rechecked, 2 still linked, 0 now mentioned, 1 gone\n");
  const Strings rows = Rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(
      rows[5],
      "s | http://a.test/ | 1 | http://a.test/s | linked | re-check of 2026-12-25T02:00:00+01:00 | 200 | "
      "http://a.test/s | Page | http://s/ | ");
  EXPECT_EQ(
      rows[7],
      "s | http://e.test/ | 5 | http://e.test/s | failed | re-check of 2026-12-25T02:00:00+01:00; HTTP 404 | "
      "0 |  |  |  | ");

  // A later re-check asks for what the last one found still linked.
  Run("s", false, "2026-12-26T02:00:00+01:00");
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/s", "http://b.test/s", kEndPage}));
}

// A re-check that was ended halfway is finished by --recheck --resume: the targets it has a done row
// for are passed, those it has not seen or that failed in it are asked for.
TEST_F(RunReportTest, AResumedRecheckFinishesTheInterruptedOne) {
  web_ = LineList(Strings{"http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/"});
  for (const char* address : {"http://a.test/s", "http://b.test/s", "http://c.test/s"}) {
    browser.outcome[address] = Loaded(address, LinkFinding::kLinked, "http://s/", "");
  }
  Run("s", false);
  const char* const started = "2026-12-25T02:00:00+01:00";
  ReportRow row;
  row.site = "s";
  row.service = "http://a.test/";
  row.line = 1;
  row.target = "http://a.test/s";
  row.outcome = Outcome::Mentioned;
  row.reason = RecheckReason(started, "");
  Append(row);
  row.service = "http://b.test/";
  row.line = 2;
  row.target = "http://b.test/s";
  row.outcome = Outcome::Failed;
  row.reason = RecheckReason(started, "connection refused");
  Append(row);

  Run("s", true, "2026-12-25T09:00:00+01:00");
  EXPECT_EQ(browser.Requested(), (Strings{"http://b.test/s", "http://c.test/s", kEndPage}));
  EXPECT_EQ(summary.str(), "4 targets: 3 rechecked, 2 still linked, 1 now mentioned, 0 gone\n");
  EXPECT_NE(Rows().back().find("| re-check of 2026-12-25T02:00:00+01:00 |"), std::string::npos)
      << Rows().back();
}

// A watched page's row waits until the page is left, and then says what the page showed until then.
TEST_F(RunReportTest, AWatchedPagesRowIsWrittenWhenThePageIsLeft) {
  {
    ReportFile file(Path());
    RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
    // The report is locked while it is open: read through the same file.
    auto written = [&file] {
      Strings rows;
      file.ReadRows([&](ReportRow&& row) { rows.push_back(Shown(row)); });
      return rows;
    };
    PageCompletion page = Loaded("http://a.test/s", LinkFinding::kNone);
    page.watched = true;
    report.Completed(RunTarget{"s", "http://a.test/", 1, "http://a.test/s"}, page);
    PageCompletion other = Loaded("http://b.test/s", LinkFinding::kMentioned);
    other.watched = true;
    report.Completed(RunTarget{"s", "http://b.test/", 2, "http://b.test/s"}, other);
    EXPECT_TRUE(written().empty());

    PageCompletion left = Loaded("http://a.test/s", LinkFinding::kLinked, "http://s/late", "");
    report.PageLeft(left);
    EXPECT_EQ(written(),
              (Strings{"s | http://a.test/ | 1 | http://a.test/s | linked |  | 200 | http://a.test/s | "
                       "Page | http://s/late | "}));
    report.PageLeft(left);  // once only
    EXPECT_EQ(written().size(), 1u);
    // The run ends before the last page is left: its row is written as the page completed.
    report.Ended();
  }
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Rows()[1],
            "s | http://b.test/ | 2 | http://b.test/s | mentioned |  | 200 | http://b.test/s | Page |  | ");
  EXPECT_EQ(summary.str(),
            "2 targets: 1 linked (1 followed, 0 not followed), 1 mentioned, 0 loaded, 0 unchecked, 0 failed, "
            "0 skipped\n");
}

// A page the program's end cut short before its wait had ended holds no proof either way, unless a
// link or a mention was seen on it by then; it keeps what it says of itself (a forward to the site, a
// robots tag) after the words that say so, and still reads as not done. The seconds are whole ones,
// rounded down, so a page cut short just before its wait ended never reads as if it had ended.
TEST_F(RunReportTest, APageCutShortByTheEndIsNotCheckedUnlessSomethingWasSeen) {
  {
    ReportFile file(Path());
    RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
    for (const char* host : {"a", "b", "c", "d"}) {
      PageCompletion page = Loaded(std::string("http://") + host + ".test/s", LinkFinding::kNone);
      page.watched = true;
      report.Completed(RunTarget{"s", std::string("http://") + host + ".test/", 1, page.address}, page);
    }
    PageCompletion nothing = Loaded("http://a.test/s", LinkFinding::kNone);
    nothing.note = "page is noindex (robots meta tag)";
    report.PageCutShort(nothing, 4.2);
    report.PageCutShort(Loaded("http://b.test/s", LinkFinding::kMentioned), 7);
    PageCompletion forwarded = Loaded("http://c.test/s", LinkFinding::kNone);
    forwarded.final_address = "http://s/home";
    forwarded.note = "forwarded to the site";
    report.PageCutShort(forwarded, 8.9);
    report.PageCutShort(Loaded("http://d.test/s", LinkFinding::kNone), 19.7);
  }
  EXPECT_EQ(
      Rows(),
      (Strings{"s | http://a.test/ | 1 | http://a.test/s | unchecked | cut short by "
               "the program's end after 4 s; page is noindex (robots meta tag) | 200 | http://a.test/s | "
               "Page |  | ",
               "s | http://b.test/ | 1 | http://b.test/s | mentioned |  | 200 | http://b.test/s | "
               "Page |  | ",
               "s | http://c.test/ | 1 | http://c.test/s | unchecked | cut short by "
               "the program's end after 8 s; forwarded to the site | 200 | http://s/home | Page |  | ",
               "s | http://d.test/ | 1 | http://d.test/s | unchecked | cut short by "
               "the program's end after 19 s | 200 | http://d.test/s | Page |  | "}));
}

// The progress reads the targets in their order: a row that waits for its page to be left holds back
// what it is told of the targets after it, so the site ends once, with every target.
TEST_F(RunReportTest, TheProgressIsToldOfAWaitingRowInTheOrderOfTheTargets) {
  ReportFile file(Path());
  RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
  RunProgress shown(summary, false, 2, [] { return 0.0; });
  report.SetProgress(&shown);
  PageCompletion page = Loaded("http://a.test/s", LinkFinding::kNone);
  page.watched = true;
  report.Completed(RunTarget{"s", "http://a.test/", 1, "http://a.test/s"}, page);
  report.Skipped(RunTarget{"s", "javascript:", 2, "javascript:"}, "not a web address");
  EXPECT_EQ(summary.str(), "");
  report.PageLeft(Loaded("http://a.test/s", LinkFinding::kLinked, "http://s/", ""));
  EXPECT_EQ(
      summary.str(),
      "s: 1 of 2 targets (50 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 failed\n"
      "s: 2 of 2 targets (100 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 failed, "
      "1 skipped\n");
}

// Standard output on a full disk: the lines to it are lost, which one line on stderr says, once,
// whether a progress line failed first or the summary line itself; the rows are all written.
TEST_F(RunReportTest, AnOutputThatCannotBeWrittenIsSaidOnce) {
  for (const bool with_progress : {false, true}) {
    errors.str("");
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    ReportFile file(Path());
    RunReport report(file, std::nullopt, full, errors, [] { return std::chrono::system_clock::now(); });
    RunProgress shown(full, false, 1, [] { return 0.0; });
    if (with_progress) report.SetProgress(&shown);
    report.Skipped(RunTarget{"s", "javascript:", 1, "javascript:"}, "not a web address");
    EXPECT_EQ(full.good(), !with_progress) << "the site's last progress line fails";
    report.Ended();
    report.Ended();
    EXPECT_EQ(errors.str(),
              "tav: standard output could not be written: the summary line and any progress line after the "
              "failure are lost\n")
        << (with_progress ? "with progress" : "summary alone");
    EXPECT_TRUE(report.AllWritten());
  }
}

// The report replaced while the run writes it (an editor saved it by renaming a new file over it):
// the run is told to stop, once, no row after that is written or counted, and stderr names the file
// and the cause.
TEST_F(RunReportTest, AReportReplacedWhileTheRunWritesItStopsTheRun) {
  ReportFile file(Path());
  RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
  int stops = 0;
  report.SetFileLostHandler([&] { ++stops; });
  report.Completed(RunTarget{"s", "http://a.test/", 1, "http://a.test/s"},
                   Loaded("http://a.test/s", LinkFinding::kNone));
  const std::string saved = Path() + ".new";
  std::filesystem::copy_file(Path(), saved);
  std::filesystem::rename(saved, Path());
  for (const char* address : {"http://b.test/s", "http://c.test/s"}) {
    report.Completed(RunTarget{"s", "http://b.test/", 2, address}, Loaded(address, LinkFinding::kLinked));
  }
  report.Ended();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(report.AllWritten());
  EXPECT_EQ(
      Rows(),
      Strings{"s | http://a.test/ | 1 | http://a.test/s | loaded |  | 200 | http://a.test/s | Page |  | "});
  EXPECT_EQ(errors.str(), "tav: the report \"run.csv\" in " +
                              std::filesystem::path(Path()).parent_path().string() +
                              ": it was replaced by another file, or removed, while the run went on; the run "
                              "stops, so that no row of it goes where nobody reads it\n");
  EXPECT_EQ(
      summary.str(),
      "1 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 1 loaded, 0 unchecked, 0 failed, 0 "
      "skipped\n");
}

// A report emptied by hand begins anew with its header, and the run goes on.
TEST_F(RunReportTest, AnEmptiedReportBeginsAnewWithItsHeader) {
  ReportFile file(Path());
  RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
  report.Completed(RunTarget{"s", "http://a.test/", 1, "http://a.test/s"},
                   Loaded("http://a.test/s", LinkFinding::kNone));
  std::filesystem::resize_file(Path(), 0);
  report.Completed(RunTarget{"s", "http://b.test/", 2, "http://b.test/s"},
                   Loaded("http://b.test/s", LinkFinding::kNone));
  Strings rows;
  file.ReadRows([&](ReportRow&& row) { rows.push_back(Shown(row)); });
  EXPECT_EQ(
      rows,
      Strings{"s | http://b.test/ | 2 | http://b.test/s | loaded |  | 200 | http://b.test/s | Page |  | "});
  const std::string folder = std::filesystem::path(Path()).parent_path().string();
  EXPECT_EQ(errors.str(), "tav: the report \"run.csv\" in " + folder +
                              " was emptied by another program while the run went on; it begins anew with "
                              "its header\n");
  EXPECT_TRUE(report.AllWritten());
}

TEST_F(RunReportTest, MultiSiteRowsNameEachSiteAndItsFinishPageEndsTheRun) {
  web_ = LineList(Strings{"http://a.test/"});
  sites_ = LineList(Strings{"one.test", "two.test"});
  controls.multi_site_ticked = true;
  Run("", false);
  EXPECT_EQ(
      Rows(),
      (Strings{"one.test | http://a.test/ | 1 | http://a.test/one.test | unchecked | page left before the "
               "check answered | 0 |  |  |  | ",
               "two.test | http://a.test/ | 1 | http://a.test/two.test | unchecked | page left before the "
               "check answered | 0 |  |  |  | "}));
  EXPECT_EQ(browser.checked_for, (Strings{"one.test", "two.test"}));
  ASSERT_FALSE(browser.Requested().empty());
  EXPECT_EQ(browser.Requested().back(), "inline:" + BuildFinishPage(2, 1));
}

// The progress of a resumed run on a terminal counts what the report holds; its last line is ended
// before the summary, which stays as it is. A passed linked row counts by its rel.
TEST_F(RunReportTest, TheProgressOfAResumedRunEndsBeforeTheSummary) {
  web_ = LineList(Strings{"http://a.test/", "http://b.test/", "http://c.test/"});
  browser.outcome["http://a.test/s"] = Loaded("http://a.test/s", LinkFinding::kLinked, "http://s/", "ugc");
  browser.outcome["http://b.test/s"] = PageCompletion("http://b.test/s", true, "connection refused");
  browser.outcome["http://c.test/s"] = Loaded("http://c.test/s", LinkFinding::kNone);
  Run("s", false);

  browser.outcome.erase("http://b.test/s");
  RunProgress shown(summary, true, 3, [this] { return loop.Now(); });
  int sites_ended = 0;
  shown.SetSiteEndedHandler([&] { ++sites_ended; });
  progress = &shown;
  Run("s", true);
  EXPECT_EQ(browser.Requested(), (Strings{"http://b.test/s", kEndPage}));
  EXPECT_EQ(
      summary.str(),
      "\rs: 2 of 3 targets (67 %), 1 linked (0 followed, 1 not followed), 0 mentioned, 0 loaded, 0 failed, "
      "1 unchecked\x1b[K"
      "\rs: 3 of 3 targets (100 %), 1 linked (0 followed, 1 not followed), 0 mentioned, 1 loaded, 0 failed, "
      "1 unchecked\x1b[K\n"
      "3 targets: 1 linked (0 followed, 1 not followed), 0 mentioned, 1 loaded, 1 unchecked, 0 failed, "
      "0 skipped\n");
  EXPECT_EQ(sites_ended, 1);
}

}  // namespace
}  // namespace tav
