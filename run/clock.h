#pragma once

namespace tav {

// Elapsed time in seconds with a fraction. Never goes back and never wraps, so a wait ends after its
// length also across midnight or a change of the system time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;
};

}  // namespace tav
