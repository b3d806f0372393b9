#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "run/browser.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/event_processing.h"
#include "run/page_deadline.h"
#include "run/run.h"
#include "run/run_report.h"
#include "run/run_state.h"

namespace tav {

// The generation run: Start, the timer-driven generation step with its wait, and the handling of
// completed pages: the one-page run. All of it runs on the window's thread; the window calls one method
// per event.
class GenerationRun final : public Run {
 public:
  GenerationRun(RunState& state, Controls& controls, Browser& browser, Clock& clock, EventProcessing& events,
                RunSettings settings);

  // Click on the Start button: starts a run. It does nothing while a run is going, after a single-site
  // run has ended, and in Multi Site mode after a Multi Site run has ended (StartSite).
  void StartClick() override;

  // The step timer's tick: Step.
  void StepTimerTick() override { Step(); }

  // Tick of the step timer. A tick that arrives while a step is running (from inside its wait) is
  // dropped: steps never nest. A step whose page has not completed when its wait ends goes on handling
  // events until the page completes or its deadline passes, the later of the end of the wait and the
  // page timeout after the request; at the deadline the browser abandons the request, which then
  // completes as failed with "no answer in <n> s", n being the whole seconds from the request to the
  // deadline. So no page holds a run, and the end page follows the last target's completion.
  void Step();

  // The browser finished a request.
  void DocumentComplete(const PageCompletion& page) override;

  // The browser's word that a watched page is left (WebBrowser::SetPageLeftHandler): its row is
  // written now, with what the page showed until then. A page the program's end cut short before its
  // step's wait had ended holds no proof either way unless a link or a mention was seen on it.
  void PageLeft(const PageCompletion& page) override;

  // The program ends: the page still shown has its row written with what was seen on it.
  void End() override { browser_.LeaveShownPage(); }

  // Waits `seconds` of the clock while handling window events, counting the remaining whole seconds
  // down in the countdown. Returns false when the program began to end during the wait.
  bool SoftSleep(std::int64_t seconds);

 private:
  void NextSingleSite();
  void NextMultiSite();
  void NextTarget(bool multi_site);
  void RequestTarget();
  void EndRun(bool multi_site);
  bool StartDoesNothing() const;
  bool AwaitPage(const PageDeadline& deadline);

  RunState& state_;
  Controls& controls_;
  Browser& browser_;
  Clock& clock_;
  EventProcessing& events_;
  RunSettings settings_;
  bool in_step_ = false;
  bool page_pending_ = false;  // the step's request has not completed yet
  bool in_wait_ = false;       // the step's request was made and its wait has not ended
  double requested_at_ = 0;    // on the clock
  RunReport* report_;          // settings_.report
  RunTarget target_;           // the step's target, as its report row names it
  bool row_due_ = false;       // its request has not completed yet
};

}  // namespace tav
