#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/browser.h"
#include "run/clock.h"
#include "run/host_ledger.h"
#include "run/page_deadline.h"
#include "run/run.h"
#include "run/run_report.h"
#include "run/run_state.h"
#include "run/target_scheduler.h"

namespace tav {

// A run with several pages in flight: each slot has a browser of its own and repeats the step of a
// one-page run (request a target, wait the step's wait and the page's completion or deadline, write
// the target's row, take the next), with targets handed out by a TargetScheduler, so that no host has
// two requests in flight or two closer together than a wait and kHostMarginSeconds. A host's spacing
// is counted from when its request left (RequestLeft), or from the request when the browser does not
// say; a host the slot's page was sent to meanwhile (a redirect, a meta refresh, a script) is held as if
// asked. With a HostLedger, other processes and the run before a restart are kept apart from this one
// too. The end page (or the
// finish page) is requested once every slot is done, in the browser of the slot that completed last, after
// every slot's shown page has been given back so that its row holds what was seen on it. Everything runs on
// the main loop's thread; nothing here blocks or waits. The slots begin one after another, a share of
// the usual 20 s wait apart, and so stay spread over each wait.
class ParallelRun {
 public:
  // How much longer than a wait a host is kept from its next request. A wait is counted from when the
  // browser says the request left, which is a millisecond or so after its server has it; the margin
  // covers that and the clock's readings.
  static constexpr double kHostMarginSeconds = 0.25;

  // What the window is told of each slot.
  struct SlotEvents {
    std::function<void(std::size_t slot, const std::string& target)> requested;
    std::function<void(std::size_t slot, const PageCompletion& page)> completed;
    // The run has passed its last target; its end page is requested right after.
    std::function<void()> ended;
  };

  // One slot for each browser; `settings` as for a one-page run; `events` tell the window of each slot.
  // With a `ledger`, the hosts asked are shared with other processes; nothing is shared without.
  ParallelRun(RunState& state, const std::vector<Browser*>& browsers, Clock& clock, StepAlarm& alarm,
              RunSettings settings, SlotEvents events = {}, HostLedger* ledger = nullptr);
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  // Starts the run over every web.txt line for `site`, or with `multi_site` for every site of
  // site.txt in turn; the targets a resumed report holds as done are passed. Once only.
  void Start(bool multi_site, const std::string& site);

  // Moves every slot on to what is due at the clock's time and asks the alarm for the next moment.
  void Step();

  // Slot `slot`'s browser finished a request.
  void DocumentComplete(std::size_t slot, const PageCompletion& page);

  // A request of slot `slot`'s browser left for `address`: its request's, one of a redirect it
  // followed, or of a navigation of its page's own (a meta refresh, a script). Counted only while the
  // slot is busy with a target (a page shown after its wait that goes on by itself is replaced by the
  // next request on its host, which goes to that slot).
  void RequestLeft(std::size_t slot, const std::string& address);

  // Whether slot `slot`'s page may go on to `address` now (a redirect, a meta refresh, a script, as
  // the browser asks before the request leaves): a target's turn asks no other target's service within
  // that one's spacing. Its own host, and a host the run has no target of, it may always go to (through
  // the ledger, unless another process asked it lately); another target's host only while that host
  // could be asked by a target of its own (TargetScheduler::MaySend), and from then on for the rest of
  // the turn. A page held back links the hosts as a page sent there does (TargetScheduler::HeldBack).
  // A page shown after its turn goes to no other target's host; once the run has ended, anywhere.
  bool MayGo(std::size_t slot, const std::string& address);

  // Slot `slot`'s browser left its watched page (WebBrowser::SetPageLeftHandler): its row is written
  // with the best finding seen on it. A page given back at the program's end before its slot's wait
  // has ended is written as cut short (RunReport::PageCutShort).
  void PageLeft(std::size_t slot, const PageCompletion& page);

  bool Ended() const { return ended_; }

  // When slot `slot`'s latest wait ends (or ended), on the run's clock; the start of the run before its
  // first request.
  double WaitEndOf(std::size_t slot) const;

  // The target latest in the run's order that a slot was given, refused ones included: the one a
  // one-page run's last step shows. None while no slot has been given one (a resumed run whose report
  // holds every target).
  std::optional<std::string> LastTargetInOrder() const;

 private:
  // What a slot is doing. A slot is done with its target once its wait has ended and its page has
  // completed (or was given up at its deadline, or could not be requested).
  enum class Phase {
    kIdle,     // no target
    kLoading,  // requested; its wait is going and its page has not completed
    kLoaded,   // its page completed (or was refused) before the end of its wait
    kOverdue,  // its wait has ended, its page has not completed; given up at the deadline
  };
  struct Slot {
    Browser* browser = nullptr;
    Phase phase = Phase::kIdle;
    std::size_t target = 0;
    RunTarget row;
    double requested_at = 0;
    double wait_end = 0;
    PageDeadline deadline;
    bool row_due = false;     // its request was made and has not completed
    bool shows_page = false;  // a request was made: the page of target `shown` is shown
    bool left = false;        // the browser said its request left
    // The hosts, other than its own, that its page was let go to in this turn.
    std::set<std::string> sent_to;
    std::size_t shown = 0;
  };

  RunTarget Target(std::size_t index) const;
  // When the slot takes its first target: slot k of N, k/N of the usual wait (20 s) after the start.
  double BeginsAt(std::size_t slot) const;
  std::optional<std::size_t> SlotShowingHostOf(std::size_t target) const;
  void Advance(std::size_t slot, double now);
  void Request(std::size_t slot, std::size_t target, double now);
  void Release(std::size_t slot);
  void EndIfHeavy(std::size_t slot);
  void EndRun();
  double NextWake(double now) const;
  double Spacing() const;

  RunState& state_;
  std::vector<Slot> slots_;
  Clock& clock_;
  StepAlarm& alarm_;
  RunSettings settings_;
  RunReport* report_;  // settings_.report
  HostLedger* ledger_;
  SlotEvents events_;
  std::vector<std::string> sites_;
  std::vector<std::string> hosts_;  // of each target (TargetHost)
  bool multi_site_ = false;
  std::unique_ptr<TargetScheduler> scheduler_;
  std::size_t last_completed_ = 0;
  std::optional<std::size_t> last_in_order_;  // the latest target in the order given to a slot
  double started_at_ = 0;
  bool in_step_ = false;
  bool ended_ = false;
};

}  // namespace tav
