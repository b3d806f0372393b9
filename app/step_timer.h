#pragma once

#include <glib.h>
#include <glibmm/main.h>

#include <functional>

namespace tav {

// A periodic timer that can be armed and disarmed. A tick never arrives while the handler of the
// previous tick still runs, also when the handler re-arms the timer from inside a nested event loop:
// then no source runs until the handler has returned, and a tick that fell due meanwhile is taken
// right after it.
class StepTimer {
 public:
  StepTimer(unsigned interval_ms, std::function<void()> on_tick);
  ~StepTimer();
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

  void SetArmed(bool armed);
  bool armed() const { return armed_; }

 private:
  bool Tick();
  // Ticks from `first_ms` on, then every interval.
  void Schedule(unsigned first_ms);

  unsigned interval_ms_;
  std::function<void()> on_tick_;
  sigc::connection connection_;
  bool armed_ = false;
  bool ticking_ = false;
  gint64 armed_at_ = 0;  // monotonic µs: when the handler armed the timer
};

}  // namespace tav
