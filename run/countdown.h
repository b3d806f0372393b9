#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "run/clock.h"

namespace tav {

// The countdown of a wait: `remaining` seconds truncated toward zero to whole seconds.
std::int64_t CountdownValue(double remaining);

// How long after a moment with `remaining` seconds left the countdown shows its next value: on a
// whole second that is at once, so only a moment.
double UntilCountdownChanges(double remaining);

// A countdown to a moment of the run's clock, shown in whole seconds as the wait's countdown is and
// rewritten only when the value changes; a moment past shows 0. It wakes through its alarm only when
// the shown value changes, and not at all once it shows 0. Everything runs on the main loop's thread.
class Countdown {
 public:
  // `alarm` calls Refresh when it rings; it and `clock` must outlive the object.
  Countdown(Clock& clock, StepAlarm& alarm, std::function<void(const std::string&)> show);

  // Counts down to `end` from now on, showing the value at once when it differs from the one shown.
  void CountTo(double end);

  // The alarm rang: shows the value of this moment and asks for the next change.
  void Refresh();

  // Nothing is shown any more.
  void Stop() { stopped_ = true; }

 private:
  Clock& clock_;
  StepAlarm& alarm_;
  std::function<void(const std::string&)> show_;
  double end_ = 0;
  bool counting_ = false;
  bool stopped_ = false;
  bool shown_ = false;
  std::int64_t shown_value_ = 0;
};

}  // namespace tav
