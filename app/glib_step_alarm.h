#pragma once

#include <glibmm/main.h>

#include <functional>
#include <string>

#include "run/clock.h"
#include "run/parallel_run.h"

namespace tav {

// The alarm of a run with several pages in flight, on one GLib timeout that each WakeAt replaces, and
// the countdown to that moment, shown in whole seconds of the run's clock: a second timeout fires as
// the shown number changes, so the main loop wakes about once a second for it and at the moments the
// run asked for, never in between. `speed` is the speed of the run's clock (see MonotonicClock).
class GlibStepAlarm : public StepAlarm {
 public:
  GlibStepAlarm(Clock& clock, double speed, std::function<void()> on_alarm,
                std::function<void(const std::string&)> show_countdown);
  ~GlibStepAlarm() override;
  GlibStepAlarm(const GlibStepAlarm&) = delete;
  GlibStepAlarm& operator=(const GlibStepAlarm&) = delete;

  void WakeAt(double at) override;

  // No alarm and no countdown from now on: the program is ending, or the run has ended.
  void Stop();

 private:
  bool Ring();
  bool ShowCountdown();
  unsigned RealMilliseconds(double seconds) const;

  Clock& clock_;
  double speed_;
  std::function<void()> on_alarm_;
  std::function<void(const std::string&)> show_countdown_;
  sigc::connection alarm_;
  sigc::connection countdown_;
  double at_ = 0;
  bool stopped_ = false;
  bool shown_ = false;
  long long shown_value_ = 0;
};

}  // namespace tav
