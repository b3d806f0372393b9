#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "run/browser.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/event_processing.h"
#include "run/page_deadline.h"
#include "run/run_report.h"
#include "run/run_state.h"
#include "timing/waits.h"

namespace tav {

// The generation run: Start, the timer-driven generation step with its wait, and the handling of
// completed pages. All of it runs on the window's thread; the window calls one method per event.
class GenerationRun {
 public:
  // `end_page_url` is requested when a single-site run has passed its last entry.
  GenerationRun(RunState& state, Controls& controls, Browser& browser, Clock& clock, EventProcessing& events,
                std::string end_page_url);

  // Takes effect from the next request on. `seconds` is at least 1.
  void SetPageTimeout(std::int64_t seconds) { page_timeout_ = seconds; }
  // Run seconds that no page's deadline comes sooner than after its request (see PageDeadlineOf).
  void SetPageDeadlineFloor(double seconds) { deadline_floor_ = seconds; }

  // With a report, every target's request also checks the page for a link to the site, and each
  // target gets its row once its outcome is known; a target the report passes (a resumed run) is
  // neither requested nor waited for. The report outlives the run.
  void SetReport(RunReport* report) { report_ = report; }

  // Called once, right after the run has requested its end page or its finish page.
  void SetRunEndedHandler(std::function<void()> handler) { on_run_ended_ = std::move(handler); }

  // Click on the Start button: starts a run. It does nothing while a run is going, after a single-site
  // run has ended, and in Multi Site mode after a Multi Site run has ended.
  void StartClick();

  // Tick of the step timer. A tick that arrives while a step is running (from inside its wait) is
  // dropped: steps never nest. A step whose page has not completed when its wait ends goes on handling
  // events until the page completes or its deadline passes, the later of the end of the wait and the
  // page timeout after the request; at the deadline the browser abandons the request, which then
  // completes as failed with "no answer in <n> s", n being the whole seconds from the request to the
  // deadline. So no page holds a run, and the end page follows the last target's completion.
  void Step();

  // The browser finished a request.
  void DocumentComplete(const PageCompletion& page);

  // The browser's word that a watched page is left (WebBrowser::SetPageLeftHandler): its row is
  // written now, with what the page showed until then. A page the program's end cut short before its
  // step's wait had ended holds no proof either way unless a link or a mention was seen on it.
  void PageLeft(const PageCompletion& page);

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
  std::string end_page_url_;
  bool in_step_ = false;
  bool page_pending_ = false;  // the step's request has not completed yet
  bool in_wait_ = false;       // the step's request was made and its wait has not ended
  double requested_at_ = 0;    // on the clock
  std::int64_t page_timeout_ = kDefaultPageTimeout;
  double deadline_floor_ = 0;
  RunReport* report_ = nullptr;
  RunTarget target_;      // the step's target, as its report row names it
  bool row_due_ = false;  // its request has not completed yet
  std::function<void()> on_run_ended_;
};

}  // namespace tav
