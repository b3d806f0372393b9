#pragma once

#include <string>

#include "run/browser.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/event_processing.h"
#include "run/run_state.h"

namespace tav {

// The generation run: Start, the timer-driven generation step with its wait, and the handling of
// completed pages. All of it runs on the window's thread; the window calls one method per event.
class GenerationRun {
 public:
  // `end_page_url` is requested when a single-site run has passed its last entry.
  GenerationRun(RunState& state, Controls& controls, Browser& browser, Clock& clock, EventProcessing& events,
                std::string end_page_url);

  // Click on the Start button.
  void StartClick();

  // Tick of the step timer. A tick that arrives while a step is running (from inside its wait) is
  // dropped: steps never nest.
  void Timer1Tick();

  // The browser finished a request.
  void DocumentComplete(const PageCompletion& page);

  // Waits `seconds` of the clock while handling window events, counting the remaining whole seconds
  // down in Label2. Returns false when the program began to end during the wait.
  bool SoftSleep(std::int64_t seconds);

 private:
  void NextSingleSite();
  void NextMultiSite();

  RunState& state_;
  Controls& controls_;
  Browser& browser_;
  Clock& clock_;
  EventProcessing& events_;
  std::string end_page_url_;
  bool in_step_ = false;
};

}  // namespace tav
