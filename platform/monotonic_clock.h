#pragma once

#include "run/clock.h"

namespace tav {

// The system's monotonic clock. `speed` makes the run's seconds pass faster for tests (a speed of 100
// turns a 20-second wait into 0.2 real seconds); the program itself always uses 1.
class MonotonicClock : public Clock {
 public:
  explicit MonotonicClock(double speed = 1.0);
  double Now() override;
  double speed() const { return speed_; }

 private:
  double speed_;
  double origin_;
};

}  // namespace tav
