#include "app/glib_step_alarm.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tav {

namespace {

// The shortest sleep, in seconds of the run's clock.
constexpr double kMoment = 0.001;

}  // namespace

GlibStepAlarm::GlibStepAlarm(Clock& clock, double speed, std::function<void()> on_alarm)
    : clock_(clock), speed_(speed > 0 ? speed : 1.0), on_alarm_(std::move(on_alarm)) {}

GlibStepAlarm::~GlibStepAlarm() { Stop(); }

void GlibStepAlarm::Stop() {
  stopped_ = true;
  alarm_.disconnect();
}

// A timeout rounds up to the next whole millisecond, so it never rings before its moment.
unsigned GlibStepAlarm::RealMilliseconds(double seconds) const {
  return static_cast<unsigned>(std::ceil(std::clamp(seconds / speed_ * 1000.0, 0.0, 4.0e9)));
}

void GlibStepAlarm::WakeAt(double at) {
  if (stopped_) return;
  at_ = at;
  alarm_.disconnect();
  alarm_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &GlibStepAlarm::Ring),
                                          RealMilliseconds(at - clock_.Now()));
}

bool GlibStepAlarm::Ring() {
  // The owner asks for the next moment itself; this source is done.
  alarm_.disconnect();
  if (clock_.Now() < at_) {
    alarm_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &GlibStepAlarm::Ring),
                                            RealMilliseconds(std::max(at_ - clock_.Now(), kMoment)));
    return false;
  }
  on_alarm_();
  return false;
}

}  // namespace tav
