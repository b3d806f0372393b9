#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "user_files/report_row.h"
#include "user_files/report_summary.h"

namespace tav {

// The line that tells how far a site of a run is, without a line end:
//   example.org: 1234 of 2684 targets (46 %), 812 linked (790 followed, 22 not followed), 301 mentioned,
//     24 loaded, 97 failed, about 8 h 3 min left
// `done` of the `targets` are done; `counts` holds the outcomes of those with a row, which may be fewer
// (a row that could not be written). The figures add up to `done`: "N unchecked", "N skipped" and
// "N without a row" follow the failed when there are any. The per cent is rounded to the nearest, but
// 100 % only once every target is done. The time left is left out when it is not known (`seconds_left`
// is nothing) or when no target of the site is left.
std::string ProgressLine(const std::string& site, long targets, long done, const OutcomeCounts& counts,
                         std::optional<double> seconds_left);

// "about 8 h 3 min left", "about 12 min left": rounded to the nearest minute, at least one.
std::string TimeLeftText(double seconds);

// The progress of a run with a report on an output that nobody may be watching (a terminal, a log
// file, the journal): a ProgressLine once the run's first page is done, then at most once a minute of
// the run's clock and one at the end of each site, never one for each page. On a terminal each line
// overwrites the one before (CR, then the line, then an erase to its end), and a site's last line
// stays with a line end after it; elsewhere every line ends with a line end. The run's report tells it
// of every target it counts.
class RunProgress {
 public:
  using Now = std::function<double()>;  // the run's clock, in seconds

  // The least time between two lines, in seconds of `now`.
  static constexpr double kInterval = 60;

  // `targets` is the number of targets of each site (the lines of web.txt).
  RunProgress(std::ostream& out, bool terminal, long targets, Now now);

  // Called right after each site's last line, and once more at the end of the run when a target was
  // counted since.
  void SetSiteEndedHandler(std::function<void()> handler) { on_site_ended_ = std::move(handler); }

  // The targets come in any order, as rows of a run with several pages in flight do, and sites may
  // be interleaved: each site is counted by itself, its line shown for the site just counted, and it
  // ends once all its targets are counted (a site in site.txt twice then begins again). Call it
  // before the first target.
  void SetAnyOrder() { any_order_ = true; }

  // A target that the report holds as done and the run passes, with its earlier outcome: it counts,
  // but it took no time, so it is left out of the pace. A re-check also passes targets the report has
  // no row for (`earlier` is nothing); they are done, but count in no outcome's figure.
  void Passed(const std::string& site, unsigned long line, std::optional<CountedRow> earlier);

  // A target of the run got its row; `written` is its outcome, or nothing when the row could not be
  // written (the target is then done, but counts in no outcome's figure).
  void Reported(const std::string& site, unsigned long line, std::optional<CountedRow> written);

  // Ends a line that is still open on a terminal, so that other output starts on a line of its own.
  void BreakLine();

  // The run has ended: the site in progress gets its last line, and an open line is ended. Call it
  // before the summary line.
  void Ended();

 private:
  void Count(const std::string& site, unsigned long line);
  // Counts a target of any order with its outcome; returns whether its site has ended.
  bool CountAnyOrder(const std::string& site, std::optional<CountedRow> outcome);
  void Show(bool site_ended);
  // Writes the line; one that `stays` is ended on a terminal too.
  void Print(bool stays);
  std::optional<double> SecondsLeft() const;
  void EndSite();

  std::ostream& out_;
  bool terminal_;
  long targets_;
  Now now_;
  std::function<void()> on_site_ended_;

  std::string site_;
  bool site_open_ = false;
  unsigned long last_line_ = 0;
  long done_ = 0;         // the site's targets counted, with a row or not
  OutcomeCounts counts_;  // the site's targets with a row, this run's and passed ones
  bool counted_since_handler_ = false;

  // With SetAnyOrder: the sites begun and not ended, with their counts and how many targets were seen.
  struct OpenSite {
    OutcomeCounts counts;
    long seen = 0;
  };
  bool any_order_ = false;
  std::map<std::string, OpenSite> open_sites_;

  // The pace is measured over the rows of the run itself, across its sites.
  std::optional<double> first_row_at_;
  double last_row_at_ = 0;
  long rows_ = 0;

  std::optional<double> last_shown_at_;
  std::optional<double> started_at_;
  bool line_open_ = false;
};

}  // namespace tav
