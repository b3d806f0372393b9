/*
 * Shows a wait as whole seconds and sleeps between changes: CountTo sets the end, then each
 * Refresh shows the value and books the next alarm.
 */
#include "run/countdown.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tav {

namespace {

// The shortest sleep before the next value, in seconds.
constexpr double kMoment = 0.001;

}  // namespace

std::int64_t CountdownValue(double remaining) { return static_cast<std::int64_t>(std::trunc(remaining)); }

double UntilCountdownChanges(double remaining) {
  // With 7.25 s left this gives 0.25; at exactly 7 the fraction is 0, so kMoment lets the clock
  // pass on to 6.
  return std::max(remaining - std::floor(remaining), kMoment);
}

Countdown::Countdown(Clock& clock, StepAlarm& alarm, std::function<void(const std::string&)> show)
    : clock_(clock), alarm_(alarm), show_(std::move(show)) {}

void Countdown::CountTo(double end) {
  if (counting_ && end == end_) return;
  end_ = end;
  counting_ = true;
  Refresh();
}

void Countdown::Refresh() {
  if (stopped_ || !counting_) return;
  const double now = clock_.Now();
  const double remaining = std::max(end_ - now, 0.0);
  const std::int64_t value = CountdownValue(remaining);
  // Without shown_, a first value of 0 would equal the initial shown_value_ and never appear.
  if (!shown_ || value != shown_value_) {
    show_(std::to_string(value));
    shown_ = true;
    shown_value_ = value;
  }
  if (remaining > 0) alarm_.WakeAt(now + UntilCountdownChanges(remaining));
}

}  // namespace tav
