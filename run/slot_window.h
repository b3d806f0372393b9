#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/browser.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/countdown.h"
#include "run/parallel_run.h"
#include "run/process_renewing_browser.h"
#include "run/run.h"
#include "run/run_report.h"
#include "run/run_state.h"
#include "run/slot_pane.h"

namespace tav {

// A run with several pages in flight (ParallelRun) as the window shows it. The pane shows the view of
// the slot that completed last, and the status line and the site box tell that slot's target and
// outcome as a one-page run tells its own; until a page has completed they show the run's first request
// as a one-page run shows its request. The countdown is the time left in the wait of the slot the pane
// shows. The total counts every request. At the run's end the window shows what a one-page run shows
// at its end: the end page, the run's last target in the site box, and 0 in the countdown. Each slot's
// browser has its web process renewed (ProcessRenewingBrowser). Everything runs on the main loop's
// thread.
class SlotWindow {
 public:
  // One slot for each browser, slot 0 the window's own; `settings` as for a one-page run; the hosts
  // asked shared through `ledger` when there is one (ParallelRun). `alarm` calls Step,
  // `countdown_alarm` RefreshCountdown. The browsers, the pane, the alarms and the ledger must outlive
  // the object.
  SlotWindow(RunState& state, Controls& controls, SlotPane& pane, const std::vector<Browser*>& browsers,
             Clock& clock, StepAlarm& alarm, StepAlarm& countdown_alarm, RunSettings settings,
             HostLedger* ledger = nullptr);
  SlotWindow(const SlotWindow&) = delete;
  SlotWindow& operator=(const SlotWindow&) = delete;

  // Click on Start, as for a one-page run (StartSite): nothing while a run is going or after one has
  // ended, nothing with no site to work on. Then the run starts.
  void StartClick();

  // The alarm rang (StepAlarm::WakeAt): every slot moves on. Nothing once the program ends.
  void Step();

  // Slot `slot`'s browser finished a request. Once the run has ended that is the end page (Multi Site:
  // the finish page), which the status line shows as a one-page run shows it, with no target.
  void DocumentComplete(std::size_t slot, const PageCompletion& page);

  // A request of slot `slot`'s browser left (ParallelRun::RequestLeft).
  void RequestLeft(std::size_t slot, const std::string& address) { run_.RequestLeft(slot, address); }

  // Whether slot `slot`'s page may go on to `address` now (ParallelRun::MayGo).
  bool MayGo(std::size_t slot, const std::string& address) { return run_.MayGo(slot, address); }

  // Slot `slot`'s browser left its watched page (ParallelRun::PageLeft).
  void PageLeft(std::size_t slot, const PageCompletion& page) { run_.PageLeft(slot, page); }

  // The countdown's alarm rang: the countdown shows the second it has come to.
  void RefreshCountdown() { countdown_.Refresh(); }

  // The program ends: every slot's watched page is given back, so that its row holds what was seen on
  // it, no slot takes another step and the countdown stops.
  void End();

 private:
  void Requested(std::size_t slot, const std::string& target);
  void Completed(std::size_t slot, const PageCompletion& page);
  void RunEnded();
  void ShowTimeLeft();

  RunState& state_;
  Controls& controls_;
  SlotPane& pane_;
  std::vector<std::unique_ptr<ProcessRenewingBrowser>> browsers_;  // slot by slot
  std::vector<std::string> targets_;                               // each slot's latest request
  bool requested_any_ = false;
  bool completed_any_ = false;
  bool ending_ = false;
  std::size_t shown_ = 0;  // the slot the pane shows
  Countdown countdown_;
  ParallelRun run_;  // after the browsers it holds
};

}  // namespace tav
