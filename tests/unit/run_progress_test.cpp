// The progress lines of a run with a report, on a simulated clock: how often they come, what they
// count and how well they guess the time left.
#include "run/run_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace tav {
namespace {

using Strings = std::vector<std::string>;

// A run's progress on a clock that the test moves; every line it writes is kept with its moment.
class ProgressRecorder {
 public:
  explicit ProgressRecorder(long targets, bool terminal = false)
      : progress(out, terminal, targets, [this] { return now; }) {
    progress.SetSiteEndedHandler([this] { sites_ended.push_back(now); });
  }

  // Rows of the run, one every `pace` seconds, for lines `from` to `to` of `site`.
  void Rows(const std::string& site, unsigned long from, unsigned long to, double pace,
            Outcome outcome = Outcome::Loaded) {
    for (unsigned long line = from; line <= to; ++line) {
      progress.Reported(site, line, outcome);
      Collect();
      now += pace;
    }
  }

  void Collect() {
    const std::string text = out.str();
    for (std::string::size_type end; (end = text.find('\n', taken_)) != std::string::npos;) {
      lines.push_back(text.substr(taken_, end - taken_));
      moments.push_back(now);
      taken_ = end + 1;
    }
  }

  std::ostringstream out;
  double now = 0;
  RunProgress progress;
  Strings lines;
  std::vector<double> moments;
  std::vector<double> sites_ended;

 private:
  std::string::size_type taken_ = 0;
};

// The seconds of "about 8 h 3 min left", or -1 when the line has none.
double SecondsLeftOf(const std::string& line) {
  const auto about = line.rfind(", about ");
  if (about == std::string::npos) return -1;
  std::istringstream words(line.substr(about + 8));
  double hours = 0;
  double minutes = 0;
  std::string unit;
  words >> minutes >> unit;
  if (unit == "h") {
    hours = minutes;
    words >> minutes >> unit;
  }
  return unit == "min" ? hours * 3600 + minutes * 60 : -1;
}

// The n of "site: n of t targets".
double DoneOf(const std::string& line) { return std::stod(line.substr(line.find(": ") + 2)); }

TEST(ProgressLine, SaysHowFarTheSiteIsAndHowLongItWillTake) {
  OutcomeCounts counts;
  counts.linked = 812;
  counts.followed = 790;
  counts.mentioned = 301;
  counts.failed = 97;
  counts.loaded = 24;
  EXPECT_EQ(ProgressLine("example.org", 2684, 1234, counts, 8 * 3600 + 3 * 60 + 10),
            "example.org: 1234 of 2684 targets (46 %), 812 linked (790 followed, 22 not followed), 301 "
            "mentioned, 24 loaded, 97 failed, about 8 h 3 min left");
  EXPECT_EQ(ProgressLine("example.org", 2684, 1234, counts, std::nullopt),
            "example.org: 1234 of 2684 targets (46 %), 812 linked (790 followed, 22 not followed), 301 "
            "mentioned, 24 loaded, 97 failed");
  // The figures add up to the targets done: the unchecked and skipped ones, and those without a row.
  counts.skipped = 2684 - 1234 - 7;
  counts.unchecked = 7;
  EXPECT_EQ(ProgressLine("example.org", 2684, 2684, counts, 0),
            "example.org: 2684 of 2684 targets (100 %), 812 linked (790 followed, 22 not followed), 301 "
            "mentioned, 24 loaded, 97 failed, 7 unchecked, 1443 skipped");
  counts.skipped = 0;
  counts.unchecked = 0;
  EXPECT_EQ(ProgressLine("example.org", 2684, 1236, counts, std::nullopt),
            "example.org: 1236 of 2684 targets (46 %), 812 linked (790 followed, 22 not followed), 301 "
            "mentioned, 24 loaded, 97 failed, 2 without a row");
}

// A site.txt line may hold a NUL byte; the line shows it as the report does, never as a byte that
// ends the text for most programs reading a log (grep then calls the log binary).
TEST(ProgressLine, ShowsANulInTheSiteAsTheReportDoes) {
  EXPECT_EQ(ProgressLine(std::string("a\0b.test", 8), 2, 1, OutcomeCounts{}, std::nullopt),
            "a\xE2\x90\x80"
            "b.test: 1 of 2 targets (50 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 0 "
            "loaded, 0 failed, 1 without a row");
}

TEST(ProgressLine, TimeLeftIsInWholeMinutesAndNeverNone) {
  struct Row {
    double seconds;
    const char* text;
  };
  for (const Row& row :
       {Row{0, "about 1 min left"}, Row{89, "about 1 min left"}, Row{91, "about 2 min left"},
        Row{59 * 60 + 40, "about 1 h 0 min left"}, Row{25 * 3600 + 61, "about 25 h 1 min left"}}) {
    EXPECT_EQ(TimeLeftText(row.seconds), row.text) << row.seconds;
  }
}

struct PaceRow {
  const char* name;
  double pace;  // seconds from one row to the next
  long targets;
};

class ProgressPaceTest : public ::testing::TestWithParam<PaceRow> {};

// However fast the pages come, a minute passes between two lines, and only the site's end comes sooner.
TEST_P(ProgressPaceTest, AtMostOneLineAMinuteAndTheSitesEnd) {
  const PaceRow& row = GetParam();
  ProgressRecorder recorder(row.targets);
  recorder.Rows("s.test", 1, static_cast<unsigned long>(row.targets), row.pace);
  ASSERT_FALSE(recorder.lines.empty());
  for (std::size_t i = 1; i + 1 < recorder.moments.size(); ++i) {
    EXPECT_GE(recorder.moments[i] - recorder.moments[i - 1], RunProgress::kInterval) << recorder.lines[i];
  }
  const double length = row.pace * static_cast<double>(row.targets - 1);
  EXPECT_LE(static_cast<double>(recorder.lines.size()),
            std::max(length, row.pace) / std::max(row.pace, RunProgress::kInterval) + 2)
      << "more lines than minutes";
  EXPECT_EQ(recorder.lines.back(),
            "s.test: " + std::to_string(row.targets) + " of " + std::to_string(row.targets) +
                " targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, " +
                std::to_string(row.targets) + " loaded, 0 failed");
  EXPECT_EQ(recorder.sites_ended.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Paces, ProgressPaceTest,
                         ::testing::Values(PaceRow{"FastPages", 0.5, 1000}, PaceRow{"TwentySeconds", 20, 300},
                                           PaceRow{"ExtraSlow", 3600, 5}, PaceRow{"OneTarget", 20, 1}),
                         [](const ::testing::TestParamInfo<PaceRow>& row) {
                           return std::string(row.param.name);
                         });

// On a steady run every guess is within a tenth of the time the rest really takes.
TEST(RunProgress, GuessesTheTimeLeftFromTheRunsPace) {
  ProgressRecorder recorder(2684);
  recorder.Rows("example.org", 1, 2684, 21.5);
  ASSERT_GT(recorder.lines.size(), 100u);
  // The first line, at the first page, knows no pace yet.
  EXPECT_EQ(SecondsLeftOf(recorder.lines[0]), -1) << recorder.lines[0];
  for (std::size_t i = 1; i + 1 < recorder.lines.size(); ++i) {
    const double guessed = SecondsLeftOf(recorder.lines[i]);
    const double really = (2684 - DoneOf(recorder.lines[i])) * 21.5;
    EXPECT_NEAR(guessed, really, std::max(really * 0.1, 60.0)) << recorder.lines[i];
  }
}

TEST(RunProgress, CountsEachSiteOnItsOwnAndEndsEach) {
  ProgressRecorder recorder(3);
  recorder.Rows("one.test", 1, 2, 20, Outcome::Linked);
  recorder.Rows("one.test", 3, 3, 20, Outcome::Failed);
  recorder.Rows("two.test", 1, 3, 20, Outcome::Mentioned);
  recorder.progress.Ended();
  recorder.Collect();
  EXPECT_EQ(
      recorder.lines,
      (Strings{
          "one.test: 1 of 3 targets (33 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, "
          "0 failed",
          "one.test: 3 of 3 targets (100 %), 2 linked (2 followed, 0 not followed), 0 mentioned, 0 loaded, "
          "1 failed",
          "two.test: 3 of 3 targets (100 %), 0 linked (0 followed, 0 not followed), 3 mentioned, 0 loaded, "
          "0 failed"}));
  EXPECT_EQ(recorder.sites_ended, (std::vector<double>{40, 100}));
}

// Rows of several pages in flight come in any order, the sites of a Multi Site run interleaved (one
// site twice in site.txt): each site still gets one last line, once all its targets are counted.
TEST(RunProgress, InAnyOrderEachSiteEndsWhenAllItsTargetsAreCounted) {
  ProgressRecorder recorder(3);
  recorder.progress.SetAnyOrder();
  recorder.progress.Passed("one.test", 2, Outcome::Linked);
  recorder.Rows("one.test", 3, 3, 20, Outcome::Failed);
  recorder.Rows("two.test", 2, 2, 20, Outcome::Mentioned);
  recorder.Rows("one.test", 1, 1, 20, Outcome::Linked);
  recorder.Rows("two.test", 3, 3, 20, Outcome::Mentioned);
  recorder.Rows("one.test", 3, 3, 20, Outcome::Loaded);
  recorder.Rows("two.test", 1, 1, 20, Outcome::Mentioned);
  recorder.Rows("one.test", 1, 2, 20, Outcome::Loaded);
  recorder.progress.Ended();
  recorder.Collect();
  EXPECT_EQ(
      recorder.lines,
      (Strings{
          "one.test: 2 of 3 targets (67 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, "
          "1 failed",
          "one.test: 3 of 3 targets (100 %), 2 linked (2 followed, 0 not followed), 0 mentioned, 0 loaded, "
          "1 failed",
          "two.test: 3 of 3 targets (100 %), 0 linked (0 followed, 0 not followed), 3 mentioned, 0 loaded, "
          "0 failed",
          "one.test: 3 of 3 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 3 loaded, "
          "0 failed"}));
  EXPECT_EQ(recorder.sites_ended, (std::vector<double>{40, 100, 140}));
}

// A resumed run counts what its report holds as done, and its pace is that of the pages it asks for.
TEST(RunProgress, AResumedRunCountsThePassedTargets) {
  ProgressRecorder recorder(1000);
  for (unsigned long line = 1; line <= 600; ++line) {
    recorder.progress.Passed("s.test", line, line <= 100 ? Outcome::Linked : Outcome::Loaded);
  }
  recorder.Rows("s.test", 601, 604, 20, Outcome::Failed);
  recorder.Collect();
  ASSERT_EQ(recorder.lines.size(), 2u) << "one line at the first page, one after a minute";
  EXPECT_EQ(recorder.lines[0],
            "s.test: 601 of 1000 targets (60 %), 100 linked (100 followed, 0 not followed), 0 mentioned, "
            "500 loaded, 1 failed");
  EXPECT_EQ(recorder.lines[1],
            "s.test: 604 of 1000 targets (60 %), 100 linked (100 followed, 0 not followed), 0 mentioned, "
            "500 loaded, 4 failed, about 2 h 12 min left");
}

// A run ended before its site's last line (the program is told to end) still shows where it stood.
TEST(RunProgress, TheRunsEndShowsTheSiteInProgress) {
  ProgressRecorder recorder(10);
  recorder.Rows("s.test", 1, 4, 20);
  recorder.progress.Ended();
  recorder.Collect();
  ASSERT_EQ(recorder.lines.size(), 3u);
  EXPECT_EQ(recorder.lines[2].rfind("s.test: 4 of 10 targets (40 %)", 0), 0u) << recorder.lines[2];
  EXPECT_EQ(recorder.sites_ended.size(), 1u);
}

// A row that cannot be written (a full disk) counts in no outcome's figure, but its page is done and
// its time counts in the pace; so is a target that a re-check passes without a row, in either order.
TEST(RunProgress, AnUnwrittenRowCountsInNoFigure) {
  for (const bool any_order : {false, true}) {
    ProgressRecorder recorder(3);
    if (any_order) recorder.progress.SetAnyOrder();
    recorder.progress.Reported("s.test", 1, std::nullopt);
    recorder.progress.Passed("s.test", 2, std::nullopt);
    recorder.now = 20;
    recorder.Rows("s.test", 3, 3, 20, Outcome::Linked);
    EXPECT_EQ(recorder.lines.back(),
              "s.test: 3 of 3 targets (100 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, "
              "0 failed, 2 without a row")
        << (any_order ? "in any order" : "in order");
  }
}

// On a terminal the line is written over in place; a site's last line and the run's end leave a line
// end, so the summary starts on a line of its own.
TEST(RunProgress, OnATerminalTheLineIsWrittenOverInPlace) {
  ProgressRecorder recorder(10, true);
  recorder.Rows("s.test", 1, 10, 30);
  const std::string text = recorder.out.str();
  EXPECT_EQ(text.substr(0, 1), "\r");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "only the site's last line ends";
  EXPECT_EQ(text.substr(text.size() - 1), "\n");
  EXPECT_NE(text.find("\r"
                      "s.test: 10 of 10 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, "
                      "10 loaded, 0 failed\x1b[K\n"),
            std::string::npos);

  ProgressRecorder cut(10, true);
  cut.Rows("s.test", 1, 5, 30);
  const std::string before = cut.out.str();
  ASSERT_NE(before.back(), '\n');
  cut.progress.BreakLine();
  EXPECT_EQ(cut.out.str(), before + "\n");
  cut.progress.BreakLine();
  EXPECT_EQ(cut.out.str(), before + "\n") << "a line is ended once";
}

}  // namespace
}  // namespace tav
