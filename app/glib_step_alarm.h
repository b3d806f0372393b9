#pragma once

#include <glibmm/main.h>

#include <functional>

#include "run/clock.h"

namespace tav {

// An alarm on one GLib timeout that each WakeAt replaces, on the run's clock: the main loop wakes at
// the moments asked for, never in between. `speed` is the speed of the run's clock (see
// MonotonicClock).
class GlibStepAlarm : public StepAlarm {
 public:
  GlibStepAlarm(Clock& clock, double speed, std::function<void()> on_alarm);
  ~GlibStepAlarm() override;
  GlibStepAlarm(const GlibStepAlarm&) = delete;
  GlibStepAlarm& operator=(const GlibStepAlarm&) = delete;

  void WakeAt(double at) override;

  // No alarm from now on: the program is ending, or the run has ended.
  void Stop();

 private:
  bool Ring();
  unsigned RealMilliseconds(double seconds) const;

  Clock& clock_;
  double speed_;
  std::function<void()> on_alarm_;
  sigc::connection alarm_;
  double at_ = 0;
  bool stopped_ = false;
};

}  // namespace tav
