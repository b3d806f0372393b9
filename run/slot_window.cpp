#include "run/slot_window.h"

#include <optional>

#include "run/start_site.h"
#include "run/status_captions.h"

namespace tav {

namespace {

std::vector<std::unique_ptr<ProcessRenewingBrowser>> Renewing(const std::vector<Browser*>& browsers) {
  std::vector<std::unique_ptr<ProcessRenewingBrowser>> renewing;
  renewing.reserve(browsers.size());
  for (Browser* browser : browsers) renewing.push_back(std::make_unique<ProcessRenewingBrowser>(*browser));
  return renewing;
}

std::vector<Browser*> Pointers(const std::vector<std::unique_ptr<ProcessRenewingBrowser>>& browsers) {
  std::vector<Browser*> pointers;
  pointers.reserve(browsers.size());
  for (const auto& browser : browsers) pointers.push_back(browser.get());
  return pointers;
}

}  // namespace

SlotWindow::SlotWindow(RunState& state, Controls& controls, SlotPane& pane,
                       const std::vector<Browser*>& browsers, Clock& clock, StepAlarm& alarm,
                       StepAlarm& countdown_alarm, RunSettings settings, HostLedger* ledger)
    : state_(state),
      controls_(controls),
      pane_(pane),
      browsers_(Renewing(browsers)),
      targets_(browsers.size()),
      countdown_(clock, countdown_alarm,
                 [&controls](const std::string& caption) { controls.ShowCountdown(caption); }),
      run_(state, Pointers(browsers_), clock, alarm, std::move(settings),
           {[this](std::size_t slot, const std::string& target) { Requested(slot, target); },
            [this](std::size_t slot, const PageCompletion& page) { Completed(slot, page); },
            [this] { RunEnded(); }},
           ledger) {}

void SlotWindow::StartClick() {
  if (state_.Started) return;
  const bool multi_site = controls_.MultiSiteTicked();
  std::optional<std::string> site = StartSite(state_, controls_);
  if (!site) return;
  if (!multi_site) state_.CurrentSite = *site;
  // In Multi Site mode the run takes its sites from the list.
  run_.Start(multi_site, multi_site ? std::string() : *site);
  ShowTimeLeft();
}

void SlotWindow::Step() {
  if (ending_) return;
  run_.Step();
  ShowTimeLeft();
}

// The end page's completion (Multi Site: the finish page's) shows as a one-page run shows it, with
// no target: the run has passed its last one.
void SlotWindow::DocumentComplete(std::size_t slot, const PageCompletion& page) {
  if (!run_.Ended()) {
    run_.DocumentComplete(slot, page);
    ShowTimeLeft();
    return;
  }
  controls_.ShowStatus(CompletionCaption(page, ""));
}

void SlotWindow::End() {
  ending_ = true;
  countdown_.Stop();
  for (const auto& browser : browsers_) browser->LeaveShownPage();
}

// The countdown follows the slot the pane shows; a slot's wait begins with its request (ParallelRun::Step)
// and the pane changes with a completion, so after each of those. Nothing is counted down before the
// run's first request, as in a one-page run.
void SlotWindow::ShowTimeLeft() {
  if (!ending_ && run_.LastTargetInOrder()) countdown_.CountTo(run_.WaitEndOf(shown_));
}

// A one-page run ends with its last target in the site box, as its last step wrote it; the slot that
// completed last need not have had that one.
void SlotWindow::RunEnded() {
  if (std::optional<std::string> last = run_.LastTargetInOrder()) controls_.SetSiteText(*last);
}

void SlotWindow::Requested(std::size_t slot, const std::string& target) {
  targets_[slot] = target;
  controls_.ShowBacklinkTotal(BacklinkTotalCaption(state_.BacklinkCount));
  // Until a page has completed, the window shows the first request as a one-page run does.
  if (completed_any_ || requested_any_) return;
  requested_any_ = true;
  controls_.ShowStatus(kLoadPageCaption);
  controls_.SetSiteText(target);
}

void SlotWindow::Completed(std::size_t slot, const PageCompletion& page) {
  completed_any_ = true;
  shown_ = slot;
  pane_.ShowSlot(slot);
  controls_.SetSiteText(targets_[slot]);
  controls_.ShowStatus(CompletionCaption(page, targets_[slot]));
}

}  // namespace tav
