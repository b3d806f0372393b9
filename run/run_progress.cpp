#include "run/run_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "user_files/report_cells.h"

namespace tav {

std::string TimeLeftText(double seconds) {
  const long minutes = std::max(1L, std::lround(seconds / 60));
  std::string text = "about ";
  if (minutes >= 60) text += std::to_string(minutes / 60) + " h ";
  text += std::to_string(minutes % 60) + " min left";
  return text;
}

std::string ProgressLine(const std::string& site, long targets, long done, const OutcomeCounts& counts,
                         std::optional<double> seconds_left) {
  // Rounded to the nearest whole per cent, but 100 only once every target is done.
  long per_cent = targets > 0 ? (done * 200 + targets) / (2 * targets) : 100;
  if (done < targets && per_cent > 99) per_cent = 99;
  std::string line = WithVisibleNul(site) + ": " + std::to_string(done) + " of " + std::to_string(targets) +
                     " targets (" + std::to_string(per_cent) + " %), " + LinkedText(counts) + ", " +
                     std::to_string(counts.mentioned) + " mentioned, " + std::to_string(counts.loaded) +
                     " loaded, " + std::to_string(counts.failed) + " failed";
  // The figures add up to the count done: the unchecked, the skipped and the targets done without an
  // outcome (a row that could not be written, a target a re-check passed) are named when there are any.
  if (counts.unchecked > 0) line += ", " + std::to_string(counts.unchecked) + " unchecked";
  if (counts.skipped > 0) line += ", " + std::to_string(counts.skipped) + " skipped";
  if (done > counts.total()) line += ", " + std::to_string(done - counts.total()) + " without a row";
  if (seconds_left && done < targets) line += ", " + TimeLeftText(*seconds_left);
  return line;
}

RunProgress::RunProgress(std::ostream& out, bool terminal, long targets, Now now)
    : out_(out), terminal_(terminal), targets_(targets), now_(std::move(now)) {}

void RunProgress::Passed(const std::string& site, unsigned long line, std::optional<CountedRow> earlier) {
  if (any_order_) {
    Show(CountAnyOrder(site, earlier));
    return;
  }
  Count(site, line);
  if (earlier) counts_.Add(*earlier);
  Show(line >= static_cast<unsigned long>(targets_));
}

void RunProgress::Reported(const std::string& site, unsigned long line, std::optional<CountedRow> written) {
  bool site_ended = false;
  if (any_order_) {
    site_ended = CountAnyOrder(site, written);
  } else {
    Count(site, line);
    if (written) counts_.Add(*written);
    site_ended = line >= static_cast<unsigned long>(targets_);
  }
  const double now = now_();
  if (!first_row_at_) first_row_at_ = now;
  last_row_at_ = now;
  ++rows_;
  // Whoever watches learns at once that the run is under way, not after the first minute.
  if (rows_ == 1 && !site_ended) {
    Print(false);
    return;
  }
  Show(site_ended);
}

// The line shown is that of the site just counted: its counts are taken into the shown site's place.
bool RunProgress::CountAnyOrder(const std::string& site, std::optional<CountedRow> outcome) {
  if (!started_at_) started_at_ = now_();
  OpenSite& open = open_sites_[site];
  if (outcome) open.counts.Add(*outcome);
  ++open.seen;
  site_ = site;
  site_open_ = true;
  counts_ = open.counts;
  done_ = open.seen;
  counted_since_handler_ = true;
  if (open.seen < targets_) return false;
  open_sites_.erase(site);
  return true;
}

// A target of another site, or one that comes round again to an earlier line of the same site (the
// site is in site.txt twice), begins a new site.
void RunProgress::Count(const std::string& site, unsigned long line) {
  if (!started_at_) started_at_ = now_();
  if (site_open_ && (site != site_ || line <= last_line_)) EndSite();
  if (!site_open_) {
    site_ = site;
    site_open_ = true;
    counts_ = OutcomeCounts();
    done_ = 0;
  }
  ++done_;
  last_line_ = line;
  counted_since_handler_ = true;
}

void RunProgress::Show(bool site_ended) {
  const double since = now_() - (last_shown_at_ ? *last_shown_at_ : *started_at_);
  if (!site_ended && since < kInterval) return;
  if (site_ended) {
    EndSite();
  } else {
    Print(false);
  }
}

void RunProgress::Print(bool stays) {
  last_shown_at_ = now_();
  const std::string line = ProgressLine(site_, targets_, done_, counts_, SecondsLeft());
  if (!terminal_) {
    out_ << line << std::endl;
    return;
  }
  out_ << '\r' << line << "\x1b[K";
  if (stays) out_ << '\n';
  out_ << std::flush;
  line_open_ = !stays;
}

// The rows so far were written at a steady pace from the first on; what is left of the site takes as
// long, less the time since the latest row.
std::optional<double> RunProgress::SecondsLeft() const {
  if (rows_ < 2 || !first_row_at_) return std::nullopt;
  const double pace = (last_row_at_ - *first_row_at_) / static_cast<double>(rows_ - 1);
  const double left = static_cast<double>(targets_ - done_) * pace - (now_() - last_row_at_);
  return std::max(left, 0.0);
}

// The site's last line stays on the screen and in the log, whatever time has passed since the line
// before.
void RunProgress::EndSite() {
  if (!site_open_) return;
  site_open_ = false;
  Print(true);
  counted_since_handler_ = false;
  if (on_site_ended_) on_site_ended_();
}

void RunProgress::BreakLine() {
  if (!line_open_) return;
  out_ << '\n' << std::flush;
  line_open_ = false;
}

void RunProgress::Ended() {
  EndSite();
  BreakLine();
  if (counted_since_handler_ && on_site_ended_) {
    counted_since_handler_ = false;
    on_site_ended_();
  }
}

}  // namespace tav
