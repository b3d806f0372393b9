/*
 * Counts seconds from zero at construction: the origin is subtracted before scaling, so speed
 * stretches only the time since then.
 */
#include "platform/monotonic_clock.h"

#include <chrono>

namespace tav {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MonotonicClock::MonotonicClock(double speed) : speed_(speed), origin_(SteadySeconds()) {}

double MonotonicClock::Now() { return (SteadySeconds() - origin_) * speed_; }

}  // namespace tav
