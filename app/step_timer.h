#pragma once

#include <glibmm/main.h>

#include <functional>

namespace tav {

// A periodic timer that can be armed and disarmed. A tick never arrives while the handler of the
// previous tick still runs, also when the handler re-arms the timer from inside a nested event loop.
class StepTimer {
 public:
  StepTimer(unsigned interval_ms, std::function<void()> on_tick);
  ~StepTimer();
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

  void SetArmed(bool armed);
  bool armed() const { return connection_.connected(); }

 private:
  bool Tick();

  unsigned interval_ms_;
  std::function<void()> on_tick_;
  sigc::connection connection_;
  bool ticking_ = false;
};

}  // namespace tav
