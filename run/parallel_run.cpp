#include "run/parallel_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "run/end_page.h"
#include "run/memory_bounds.h"
#include "run/status_captions.h"
#include "run/step_guard.h"
#include "run/target_host.h"
#include "run/target_order.h"
#include "timing/waits.h"

namespace tav {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

}  // namespace

ParallelRun::ParallelRun(RunState& state, const std::vector<Browser*>& browsers, Clock& clock,
                         StepAlarm& alarm, RunSettings settings, SlotEvents events, HostLedger* ledger)
    : state_(state),
      clock_(clock),
      alarm_(alarm),
      settings_(std::move(settings)),
      report_(settings_.report),
      ledger_(ledger),
      events_(std::move(events)) {
  for (Browser* browser : browsers) {
    Slot slot;
    slot.browser = browser;
    slots_.push_back(std::move(slot));
  }
}

void ParallelRun::Start(bool multi_site, const std::string& site) {
  if (scheduler_) return;
  multi_site_ = multi_site;
  if (multi_site) {
    for (std::size_t i = 0; i < state_.SiteList.size(); ++i) sites_.emplace_back(state_.SiteList[i]);
  } else {
    sites_.push_back(site);
  }
  const std::size_t targets = sites_.size() * state_.WebList.size();
  hosts_.reserve(targets);
  for (std::size_t i = 0; i < targets; ++i) hosts_.push_back(TargetHost(Target(i).target));
  // The report counts a passed target as it is asked, so each is asked once, here.
  scheduler_ = std::make_unique<TargetScheduler>(
      hosts_, [this](std::size_t i) { return report_ != nullptr && report_->Passes(Target(i)); });
  started_at_ = clock_.Now();
  for (Slot& s : slots_) s.wait_end = started_at_;
  state_.Started = true;
  Step();
}

// The slots begin a share of the usual wait apart, so that their steps stay spread. Begun together,
// they would all step at the same moments, and a host's next request, due a wait and the margin after
// its last, would have to wait for the next of those moments: a whole wait more. Spread over 20 s, the
// steps leave no gap as long as the margin; with Extra Slow's hour the slots still all begin within
// the first 20 s, not over the first hour.
double ParallelRun::BeginsAt(std::size_t slot) const {
  const double spread = static_cast<double>(std::min(state_.TimeoutSeconds, kNormalWait));
  return started_at_ + spread * static_cast<double>(slot) / static_cast<double>(slots_.size());
}

RunTarget ParallelRun::Target(std::size_t index) const { return TargetAt(sites_, state_.WebList, index); }

void ParallelRun::Step() {
  if (in_step_ || ended_ || !scheduler_) return;
  StepGuard guard(in_step_);
  const double now = clock_.Now();
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) Advance(slot, now);
  for (std::size_t slot = 0; slot < slots_.size();) {
    if (slots_[slot].phase != Phase::kIdle || now < BeginsAt(slot)) {
      ++slot;
      continue;
    }
    const std::optional<std::size_t> target = scheduler_->Take(now, Spacing());
    if (!target) break;
    if (ledger_ != nullptr && !hosts_[*target].empty()) {
      // Another process, or this run before a restart, asked the host lately.
      if (const std::optional<double> left = ledger_->Claim(hosts_[*target], Spacing())) {
        scheduler_->Postpone(*target, now + *left);
        continue;
      }
    }
    // A slot whose wait has ended still shows its page, whose scripts go on (one that polls its
    // service, or reloads itself): the next target of that page's host goes to that slot, whose request
    // replaces the page, so that the host never has the page and the next request at once. This
    // slot then takes the next free target.
    const std::size_t taker = SlotShowingHostOf(*target).value_or(slot);
    Request(taker, *target, now);
    if (taker == slot) ++slot;
  }
  // A slot with no next target gives its page back as its wait ends, as a next request would: its row
  // is written now, in the order pages complete, not at the run's end.
  for (Slot& s : slots_) {
    if (s.phase == Phase::kIdle) s.browser->LeaveShownPage();
  }
  if (scheduler_->AllDone()) {
    EndRun();
    return;
  }
  const double next = NextWake(now);
  if (next < kNever) alarm_.WakeAt(next);
}

// An idle slot, begun, whose page shown is of the host of `target`.
std::optional<std::size_t> ParallelRun::SlotShowingHostOf(std::size_t target) const {
  const std::string& host = hosts_[target];
  if (host.empty()) return std::nullopt;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& s = slots_[slot];
    if (s.phase == Phase::kIdle && s.shows_page && hosts_[s.shown] == host) return slot;
  }
  return std::nullopt;
}

// Whatever is due for the slot at `now`: the end of its wait, or its page's deadline.
void ParallelRun::Advance(std::size_t slot, double now) {
  Slot& s = slots_[slot];
  if (s.phase == Phase::kLoaded && now >= s.wait_end) Release(slot);
  if (s.phase == Phase::kLoading && now >= s.wait_end) s.phase = Phase::kOverdue;
  if (s.phase == Phase::kOverdue && now >= s.deadline.at) {
    // The browser reports the request's one completion, failed, before Abandon returns.
    s.browser->Abandon(NoAnswerReason(s.deadline.seconds));
    if (s.phase != Phase::kIdle) Release(slot);
  }
}

void ParallelRun::Request(std::size_t slot, std::size_t target, double now) {
  Slot& s = slots_[slot];
  s.target = target;
  last_in_order_ = std::max(last_in_order_.value_or(target), target);
  s.row = Target(target);
  s.requested_at = now;
  s.left = false;
  s.sent_to.clear();
  s.wait_end = now + static_cast<double>(state_.TimeoutSeconds);
  s.deadline = PageDeadlineOf(now, s.wait_end, settings_.page_timeout, settings_.page_deadline_floor);
  s.phase = Phase::kLoading;
  // The row is due from the moment of the request: the browser may complete it before returning.
  s.row_due = true;
  try {
    if (report_ != nullptr) {
      s.browser->NavigateAndCheck(s.row.target, s.row.site);
    } else {
      s.browser->Navigate(s.row.target);
    }
  } catch (const RequestRefused& refused) {
    // A target the browser refuses is skipped; the slot waits its wait as a one-page run does.
    s.row_due = false;
    s.phase = Phase::kLoaded;
    if (report_ != nullptr) report_->Skipped(s.row, refused.reason());
    // Its page stays, its scripts going on, through this wait, while another slot may ask the page's
    // host: unless the pane shows it, the page ends with its web process.
    if (s.shows_page && slot != last_completed_) {
      s.browser->EndWebProcess();
      s.shows_page = false;
    }
    return;
  }
  s.shows_page = true;
  s.shown = target;
  ++state_.BacklinkCount;
  if (events_.requested) events_.requested(slot, s.row.target);
}

double ParallelRun::WaitEndOf(std::size_t slot) const {
  return slot < slots_.size() ? slots_[slot].wait_end : started_at_;
}

std::optional<std::string> ParallelRun::LastTargetInOrder() const {
  if (!last_in_order_) return std::nullopt;
  return Target(*last_in_order_).target;
}

void ParallelRun::DocumentComplete(std::size_t slot, const PageCompletion& page) {
  if (slot >= slots_.size()) return;
  Slot& s = slots_[slot];
  // A slot's browser has one request at a time and reports it once (a request it replaces reports
  // nothing), so the completion that comes while the row is due is that row's, at whatever address
  // the page ended: after a redirect, or with the address as the engine writes it.
  if (!s.row_due) return;
  s.row_due = false;
  if (report_ != nullptr) report_->Completed(s.row, page);
  const std::size_t shown_before = last_completed_;
  last_completed_ = slot;
  if (shown_before != slot) EndIfHeavy(shown_before);
  if (events_.completed) events_.completed(slot, page);
  if (s.phase == Phase::kLoading) {
    s.phase = Phase::kLoaded;
  } else if (s.phase == Phase::kOverdue) {
    Release(slot);
    // The slot can take its next target at once.
    if (!in_step_) alarm_.WakeAt(clock_.Now());
  }
}

void ParallelRun::RequestLeft(std::size_t slot, const std::string& address) {
  if (slot >= slots_.size() || slots_[slot].phase == Phase::kIdle || !scheduler_) return;
  const std::string host = TargetHost(address);
  if (host.empty()) return;
  if (host == hosts_[slots_[slot].target]) slots_[slot].left = true;
  scheduler_->Reached(slots_[slot].target, host, clock_.Now(), Spacing());
  // A host held longer only makes a wake-up planned before find nothing free.
  if (ledger_ != nullptr) ledger_->Record(host);
}

bool ParallelRun::MayGo(std::size_t slot, const std::string& address) {
  if (ended_ || slot >= slots_.size() || !scheduler_) return true;
  const std::string host = TargetHost(address);
  Slot& s = slots_[slot];
  if (host.empty() || (s.phase == Phase::kIdle && !s.shows_page) || host == hosts_[s.target]) return true;
  if (s.phase == Phase::kIdle) return !scheduler_->IsTargetHost(host);
  if (s.sent_to.contains(host)) return true;
  if (!scheduler_->MaySend(s.target, host, clock_.Now())) {
    // From now on the lines of this page's host wait for that host, and hold it while in flight.
    scheduler_->HeldBack(s.target, host);
    return false;
  }
  if (ledger_ != nullptr && ledger_->Claim(host, Spacing())) return false;
  s.sent_to.insert(host);
  return true;
}

void ParallelRun::PageLeft(std::size_t slot, const PageCompletion& page) {
  if (report_ == nullptr || slot >= slots_.size()) return;
  const Slot& s = slots_[slot];
  const bool in_wait = s.phase == Phase::kLoading || s.phase == Phase::kLoaded;
  if (page.left_at_end && !ended_ && in_wait) {
    report_->PageCutShort(page, clock_.Now() - s.requested_at);
    return;
  }
  report_->PageLeft(page);
}

// A heavy page holds its memory for as long as it is shown, up to its slot's whole wait: once the pane
// shows another page, it ends with its web process (and is left, with what was seen on it by then),
// so that the heavy pages of several slots do not add up.
void ParallelRun::EndIfHeavy(std::size_t slot) {
  Slot& s = slots_[slot];
  if (!s.shows_page || s.phase == Phase::kLoading || s.phase == Phase::kOverdue) return;
  if (s.browser->WebProcessMemoryMb() <= kWebProcessKeptMemoryMb) return;
  s.browser->EndWebProcess();
  s.shows_page = false;
}

void ParallelRun::Release(std::size_t slot) {
  Slot& s = slots_[slot];
  // A request the browser never said left (given up before its web process started) was claimed all
  // the same: the other processes count its host's spacing from now.
  if (ledger_ != nullptr && !s.left && !hosts_[s.target].empty()) ledger_->Record(hosts_[s.target]);
  s.phase = Phase::kIdle;
  s.row_due = false;
  scheduler_->Finish(s.target);
}

double ParallelRun::Spacing() const {
  return static_cast<double>(state_.TimeoutSeconds) + kHostMarginSeconds;
}

double ParallelRun::NextWake(double now) const {
  double next = kNever;
  bool idle = false;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& s = slots_[slot];
    switch (s.phase) {
      case Phase::kIdle:
        if (now < BeginsAt(slot)) {
          next = std::min(next, BeginsAt(slot));
        } else {
          idle = true;
        }
        break;
      case Phase::kLoading:
      case Phase::kLoaded:
        next = std::min(next, s.wait_end);
        break;
      case Phase::kOverdue:
        next = std::min(next, s.deadline.at);
        break;
    }
  }
  if (const std::optional<double> free = scheduler_->NextFreeAt(now); idle && free)
    next = std::min(next, *free);
  return next;
}

void ParallelRun::EndRun() {
  ended_ = true;
  state_.Finished = true;
  // The report writes the rows still waiting as their pages completed: every slot's last page is
  // given back first, so that a link that came while it was shown counts.
  for (Slot& s : slots_) s.browser->LeaveShownPage();
  // Every other slot's last page would stay alive behind the end page, its scripts still asking its
  // service (a page that reloads itself, for as long as the window is open): it ends with its process.
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slot != last_completed_ && slots_[slot].shows_page) slots_[slot].browser->EndWebProcess();
  }
  if (events_.ended) events_.ended();
  RequestEndPage(state_, *slots_[last_completed_].browser, multi_site_, settings_.end_page_url);
  if (report_ != nullptr) report_->Ended();
  if (settings_.on_run_ended) settings_.on_run_ended();
}

}  // namespace tav
