#include "app/step_timer.h"

namespace tav {

StepTimer::StepTimer(unsigned interval_ms, std::function<void()> on_tick)
    : interval_ms_(interval_ms), on_tick_(std::move(on_tick)) {}

StepTimer::~StepTimer() { connection_.disconnect(); }

void StepTimer::SetArmed(bool armed) {
  if (armed == this->armed()) return;
  if (armed) {
    connection_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &StepTimer::Tick), interval_ms_);
  } else {
    connection_.disconnect();
  }
}

bool StepTimer::Tick() {
  // GLib holds back a source while it dispatches, but a source armed anew during the handler's
  // nested event loop is a different source: skip its ticks until the handler has returned.
  if (ticking_) return true;
  ticking_ = true;
  on_tick_();
  ticking_ = false;
  return true;
}

}  // namespace tav
