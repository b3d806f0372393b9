#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/browser.h"
#include "user_files/report_file.h"
#include "user_files/report_index.h"
#include "user_files/report_recheck.h"
#include "user_files/report_summary.h"

namespace tav {

class RunProgress;

// One target of a run, as its report row names it.
struct RunTarget {
  std::string site;
  std::string service;     // the web.txt line as it stands
  unsigned long line = 0;  // its 1-based number in web.txt
  std::string target;      // the address that is requested
};

// The report of a run (--report): one row for each target the run asks for, written as soon as the
// target's outcome is known, the targets a resumed run passes, and the summary line at the end.
class RunReport {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Rows go to `file`. With `resume`, the index the report held at start, a target that it holds as
  // done is passed (see Passes). The summary line goes to `summary`; a row that cannot be written is
  // told on `errors` (the run goes on: a resumed run asks for that target again). `now` gives each
  // row its time.
  RunReport(ReportFile& file, std::optional<ReportIndex> resume, std::ostream& summary, std::ostream& errors,
            WallClock now);

  // Makes the run a re-check (see user_files/report_recheck.h) begun at `started`: the time of this
  // start, or that of the interrupted re-check it finishes. Needs the index of the report at start,
  // given as `resume`. Call it before the run starts.
  void SetRecheck(std::string started) { recheck_ = std::move(started); }

  // Whether `target` needs no request: the run was resumed and the report holds it as done. A target
  // passed this way gets no row and counts in the summary with its earlier outcome. In a re-check, a
  // target is asked for when its latest row is linked or mentioned and not of this re-check, or of
  // this re-check but not done; every other one is passed, and counts as rechecked only when this
  // re-check has its row.
  bool Passes(const RunTarget& target);

  // The target could not be requested.
  void Skipped(const RunTarget& target, const std::string& reason);

  // The target's request completed with `page`. A watched page's row waits until the page is left
  // (PageLeft), so that a link that comes while it is shown counts; any other row is written at once.
  void Completed(const RunTarget& target, const PageCompletion& page);

  // A watched page is left, with the best finding seen while it was shown: its row is written.
  void PageLeft(const PageCompletion& page);

  // A watched page was cut short by the program's end `seconds` after its request, before its wait
  // had ended: a link or a mention seen on it keeps its row; otherwise the row holds no proof either
  // way and is written unchecked (a resumed run asks for it again), with the reason
  // "cut short by the program's end after <N> s" (N: whole seconds, rounded down), followed by the
  // page's own notes ("; forwarded to the site", "; page is noindex ...").
  void PageCutShort(const PageCompletion& page, double seconds);

  // The run has ended: writes the rows still waiting for their page to be left, as their pages
  // completed, and prints the summary line, once. A row that could not be written counts in it with
  // nothing. When `summary` has failed, by then or with this line, one line on `errors` says so.
  void Ended();

  // Writes the rows still waiting, as Ended does, without the summary.
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Whether every row so far was written.
  bool AllWritten() const { return unwritten_ == 0; }

  // Called once when the report's file is found replaced or cut short by another program: the run is
  // to stop, since its rows would no longer be in the file the user reads. No row is written after
  // that, and none is counted. None by default.
  void SetFileLostHandler(std::function<void()> on_lost) { on_file_lost_ = std::move(on_lost); }

  // Told of every target the summary counts and of the run's end, before the summary line; none by
  // default. It must outlive the report's use.
  void SetProgress(RunProgress* progress) { progress_ = progress; }

 private:
  bool PassesRecheck(const std::optional<ReportIndex::Latest>& latest);
  // Writes the row; returns its outcome, or nothing when it could not be written.
  std::optional<CountedRow> Write(const RunTarget& target, ReportRow row);
  void WriteLeft(const PageCompletion& page, ReportRow row);
  void WriteWaiting();
  void Tell(const RunTarget& target, std::optional<CountedRow> outcome, bool passed);
  void Settle(const RunTarget& target, std::optional<CountedRow> written);
  void TellInOrder();
  void Say(const std::string& line);
  void LoseRow(const RunTarget& target, const FileError& error);

  // What the progress is still to be told of a target, in the order of the targets.
  struct Told {
    std::string site;
    unsigned long line = 0;
    std::optional<CountedRow> outcome;
    bool passed = false;   // passed without a request, else its row
    bool waiting = false;  // its row waits for its page to be left
  };

  ReportFile& file_;
  std::optional<ReportIndex> resume_;
  std::ostream& summary_;
  std::ostream& errors_;
  WallClock now_;
  OutcomeCounts counts_;
  std::optional<std::string> recheck_;  // the time the re-check began, in a re-check
  RecheckCounts recheck_counts_;
  bool ended_ = false;
  // The watched pages not left yet, with their targets, in the order they completed.
  std::vector<std::pair<RunTarget, PageCompletion>> waiting_;
  std::deque<Told> told_;
  long unwritten_ = 0;
  bool file_lost_ = false;
  std::function<void()> on_file_lost_;
  RunProgress* progress_ = nullptr;
};

// The row outcome of a completed page: failed when it did not load, else what the link check found,
// with the check's note as the reason; a page the check could not answer for is unchecked, with the
// reason kLeftUncheckedReason.
ReportRow CompletionRow(const PageCompletion& page);

}  // namespace tav
