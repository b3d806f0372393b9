#include "run/run_report.h"

#include <cmath>
#include <utility>

#include "run/run_progress.h"
#include "user_files/report_time.h"

namespace tav {

RunReport::RunReport(ReportFile& file, std::optional<ReportIndex> resume, std::ostream& summary,
                     std::ostream& errors, WallClock now)
    : file_(file), resume_(std::move(resume)), summary_(summary), errors_(errors), now_(std::move(now)) {}

bool RunReport::Passes(const RunTarget& target) {
  if (recheck_) {
    const std::optional<ReportIndex::Latest> latest =
        resume_ ? resume_->LatestRow(target.site, target.target) : std::nullopt;
    if (!PassesRecheck(latest)) return false;
    Tell(target, latest ? std::optional<CountedRow>(CountedOf(latest->outcome, latest->rel)) : std::nullopt,
         true);
    return true;
  }
  if (!resume_) return false;
  const std::optional<ReportIndex::Latest> earlier = resume_->LatestRow(target.site, target.target);
  if (!earlier || !IsDone(earlier->outcome)) return false;
  const CountedRow counted = CountedOf(earlier->outcome, earlier->rel);
  counts_.Add(counted);
  Tell(target, counted, true);
  return true;
}

bool RunReport::PassesRecheck(const std::optional<ReportIndex::Latest>& latest) {
  ++recheck_counts_.targets;
  if (!latest) return true;
  if (RecheckOf(latest->reason) == std::optional<std::string_view>(*recheck_)) {
    if (!IsDone(latest->outcome)) return false;
    recheck_counts_.AddRechecked(latest->outcome);
    return true;
  }
  return latest->outcome != Outcome::Linked && latest->outcome != Outcome::Mentioned;
}

void RunReport::Skipped(const RunTarget& target, const std::string& reason) {
  ReportRow row;
  row.outcome = Outcome::Skipped;
  row.reason = reason;
  Tell(target, Write(target, std::move(row)), false);
}

// The progress may be gone before the report: the rows written here are told to no one.
RunReport::~RunReport() {
  progress_ = nullptr;
  WriteWaiting();
}

void RunReport::Completed(const RunTarget& target, const PageCompletion& page) {
  if (page.watched) {
    waiting_.emplace_back(target, page);
    if (progress_ != nullptr) told_.push_back(Told{target.site, target.line, std::nullopt, false, true});
    return;
  }
  Tell(target, Write(target, CompletionRow(page)), false);
}

void RunReport::PageLeft(const PageCompletion& page) { WriteLeft(page, CompletionRow(page)); }

void RunReport::PageCutShort(const PageCompletion& page, double seconds) {
  ReportRow row = CompletionRow(page);
  if (row.outcome == Outcome::Loaded || row.outcome == Outcome::Unchecked) {
    // Whole seconds rounded down: a page cut short 19.7 s into a 20 s wait must not read as if its
    // wait had ended.
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    std::string reason = std::string(kCutShortReason) + std::to_string(whole) + " s";
    if (row.outcome == Outcome::Loaded && !row.reason.empty()) reason += "; " + row.reason;
    row.outcome = Outcome::Unchecked;
    row.reason = std::move(reason);
  }
  WriteLeft(page, std::move(row));
}

void RunReport::WriteLeft(const PageCompletion& page, ReportRow row) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->second.address != page.address) continue;
    const RunTarget target = std::move(it->first);
    waiting_.erase(it);
    Settle(target, Write(target, std::move(row)));
    return;
  }
}

// The list is emptied before the rows are written, so the destructor finds nothing left to write
// again after Ended.
void RunReport::WriteWaiting() {
  std::vector<std::pair<RunTarget, PageCompletion>> waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [target, page] : waiting) Settle(target, Write(target, CompletionRow(page)));
}

// The progress reads the targets in their order (a line that comes round again begins a new site), so
// a row that waits for its page holds back what it is told of the targets after it.
void RunReport::Tell(const RunTarget& target, std::optional<CountedRow> outcome, bool passed) {
  if (progress_ == nullptr) return;
  told_.push_back(Told{target.site, target.line, outcome, passed, false});
  TellInOrder();
}

void RunReport::Settle(const RunTarget& target, std::optional<CountedRow> written) {
  for (Told& told : told_) {
    if (!told.waiting || told.site != target.site || told.line != target.line) continue;
    told.waiting = false;
    told.outcome = written;
    break;
  }
  TellInOrder();
}

void RunReport::TellInOrder() {
  while (progress_ != nullptr && !told_.empty() && !told_.front().waiting) {
    const Told told = std::move(told_.front());
    told_.pop_front();
    if (told.passed) {
      progress_->Passed(told.site, told.line, told.outcome);
    } else {
      progress_->Reported(told.site, told.line, told.outcome);
    }
  }
}

void RunReport::Ended() {
  WriteWaiting();
  if (ended_) return;
  ended_ = true;
  if (progress_ != nullptr) progress_->Ended();
  summary_ << (recheck_ ? RecheckSummaryLine(recheck_counts_) : SummaryLine(counts_)) << std::endl;
  // A stream that failed once (a full disk, /dev/full) writes nothing more, so this one check also
  // covers the progress lines before the summary.
  if (!summary_) {
    errors_ << "tav: standard output could not be written: the summary line and any progress line after "
               "the failure are lost"
            << std::endl;
  }
}

std::optional<CountedRow> RunReport::Write(const RunTarget& target, ReportRow row) {
  row.time = ReportTime(now_());
  row.site = target.site;
  row.service = target.service;
  row.line = target.line;
  row.target = target.target;
  if (recheck_) row.reason = RecheckReason(*recheck_, row.reason);
  if (file_lost_) {
    ++unwritten_;
    return std::nullopt;
  }
  try {
    if (file_.Append(row) == ReportFile::Appended::AfterNewHeader) {
      Say("tav: the report \"" + file_.file_name() + "\" in " + file_.folder() +
          " was emptied by another program while the run went on; it begins anew with its header");
    }
    counts_.Add(CountedOf(row.outcome, row.rel));
    if (recheck_) recheck_counts_.AddRechecked(row.outcome);
  } catch (const FileError& error) {
    ++unwritten_;
    LoseRow(target, error);
    return std::nullopt;
  }
  return CountedOf(row.outcome, row.rel);
}

void RunReport::Say(const std::string& line) {
  if (progress_ != nullptr) progress_->BreakLine();
  errors_ << line << std::endl;
}

void RunReport::LoseRow(const RunTarget& target, const FileError& error) {
  const std::string report = "the report \"" + error.file_name() + "\" in " + error.folder();
  const bool lost = error.cause() == FileError::Cause::Replaced || error.cause() == FileError::Cause::Cut;
  if (!lost) {
    Say("tav: the row for " + target.target + " could not be written to " + report + ": " +
        error.cause_text() + "; the run goes on");
    return;
  }
  file_lost_ = true;
  Say("tav: " + report + ": " + error.cause_text() +
      "; the run stops, so that no row of it goes where nobody reads it");
  if (on_file_lost_) on_file_lost_();
}

ReportRow CompletionRow(const PageCompletion& page) {
  ReportRow row;
  row.http_status = page.http_status;
  row.final_address = page.final_address;
  row.title = page.title;
  if (page.failed) {
    row.outcome = Outcome::Failed;
    row.reason = page.reason;
    return row;
  }
  row.reason = page.note;
  switch (page.finding) {
    case LinkFinding::kLinked:
      row.outcome = Outcome::Linked;
      row.link = page.link;
      row.rel = page.rel;
      break;
    case LinkFinding::kMentioned:
      row.outcome = Outcome::Mentioned;
      break;
    case LinkFinding::kNone:
      row.outcome = Outcome::Loaded;
      break;
    case LinkFinding::kNotChecked:
      row.outcome = Outcome::Unchecked;
      row.reason = kLeftUncheckedReason;
      break;
  }
  return row;
}

}  // namespace tav
