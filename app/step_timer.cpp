#include "app/step_timer.h"

namespace tav {

StepTimer::StepTimer(unsigned interval_ms, std::function<void()> on_tick)
    : interval_ms_(interval_ms), on_tick_(std::move(on_tick)) {}

StepTimer::~StepTimer() { connection_.disconnect(); }

void StepTimer::SetArmed(bool armed) {
  if (armed == armed_) return;
  armed_ = armed;
  connection_.disconnect();
  if (!armed) return;
  if (ticking_) {
    // A source armed now would only wake the nested event loop of the handler every interval to have
    // its ticks skipped; Tick() starts the ticks when the handler returns.
    armed_at_ = g_get_monotonic_time();
    return;
  }
  Schedule(interval_ms_);
}

void StepTimer::Schedule(unsigned first_ms) {
  if (first_ms == interval_ms_) {
    connection_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &StepTimer::Tick), interval_ms_);
    return;
  }
  connection_ = Glib::signal_timeout().connect(
      [this] {
        connection_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &StepTimer::Tick), interval_ms_);
        Tick();
        return false;
      },
      first_ms);
}

bool StepTimer::Tick() {
  // GLib holds back a source while it dispatches, and no other source of this timer runs meanwhile.
  if (ticking_) return true;
  ticking_ = true;
  on_tick_();
  ticking_ = false;
  if (armed_ && !connection_.connected()) {
    // Armed anew by the handler: a tick that fell due meanwhile is taken at once, else the first one
    // comes an interval after the arming.
    const gint64 interval = interval_ms_;
    const gint64 elapsed = (g_get_monotonic_time() - armed_at_) / 1000;
    Schedule(elapsed >= interval ? 0 : static_cast<unsigned>(interval - elapsed));
  }
  return true;
}

}  // namespace tav
