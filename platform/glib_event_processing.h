#pragma once

#include "run/event_processing.h"

namespace tav {

// Handles events of the GLib main loop from inside a handler, sleeping in poll() while nothing happens.
// `speed` must be the speed of the run's MonotonicClock, so that a wait in the run's seconds becomes
// the right real time.
class GlibEventProcessing : public EventProcessing {
 public:
  explicit GlibEventProcessing(double speed = 1.0);

  bool ProcessEvents(double max_wait) override;

  // The program is ending: every wait in progress unwinds, and no new one blocks.
  void EndProgram() { ending_ = true; }
  bool ending() const { return ending_; }

 private:
  double speed_;
  bool ending_ = false;
};

}  // namespace tav
