#pragma once

namespace tav {

// Handling window events from inside a handler, so that the window stays responsive during a wait.
class EventProcessing {
 public:
  virtual ~EventProcessing() = default;

  // Handles every pending event; if there was none, blocks until the next event arrives or `max_wait`
  // seconds of the run's clock have passed, and handles what arrived. Returns false once the program is
  // ending (Exit, or the window was closed): the caller must then unwind without doing anything more.
  virtual bool ProcessEvents(double max_wait) = 0;
};

}  // namespace tav
