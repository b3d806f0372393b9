#pragma once

namespace tav {

// Elapsed time in seconds with a fraction. Never goes back and never wraps, so a wait ends after its
// length also across midnight or a change of the system time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;
};

// Asks the main loop to call its owner back (ParallelRun::Step, Countdown::Refresh) once the run's
// clock reaches `at`, at once when it is past. A later request replaces the earlier one.
class StepAlarm {
 public:
  virtual ~StepAlarm() = default;
  virtual void WakeAt(double at) = 0;
};

}  // namespace tav
