#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pages/site_links.h"
#include "run/browser.h"
#include "run/run_report.h"
#include "timing/waits.h"

namespace tav {

// What a run is given once, when it is made, and keeps for its life.
struct RunSettings {
  // The seconds a request is given before it is abandoned, unless its wait ends later (1..86400).
  std::int64_t page_timeout = kDefaultPageTimeout;
  // Run seconds that no page's deadline comes sooner than after its request (see PageDeadlineOf);
  // the program gives none.
  double page_deadline_floor = 0;
  // With a report, every target's request also checks the page for a link to the site, and each
  // target gets its row once its outcome is known; a target the report passes (a resumed run) is
  // neither requested nor waited for. None by default; it outlives the run.
  RunReport* report = nullptr;
  // Requested when a single-site run has passed its last entry.
  std::string end_page_url{kEndPageUrl};
  // Called once, right after the run has requested its end page or its finish page.
  std::function<void()> on_run_ended;
};

// A run as the window drives it: one method for each event the window and its browser give it. The
// one-page run (GenerationRun) and the run with several pages in flight (SlotWindow over ParallelRun)
// are both one; which one the window holds is chosen once, from the options, when it is made.
class Run {
 public:
  virtual ~Run() = default;

  // Click on the Start button.
  virtual void StartClick() = 0;
  // Tick of the window's step timer, armed through Controls::ArmStepTimer.
  virtual void StepTimerTick() = 0;
  // The window's own browser finished a request.
  virtual void DocumentComplete(const PageCompletion& page) = 0;
  // The window's own browser left its watched page (its row is written).
  virtual void PageLeft(const PageCompletion& page) = 0;
  // The program ends: every watched page is given back, so that its row holds what was seen on it,
  // and no further step is taken.
  virtual void End() = 0;
};

}  // namespace tav
