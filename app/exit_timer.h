#pragma once

#include <sigc++/connection.h>

#include <functional>

namespace tav {

// The program's own end after its run (--exit-when-done): a few seconds after the run has ended, time
// enough for the end page to show.
class ExitTimer {
 public:
  ExitTimer() = default;
  ~ExitTimer() { timer_.disconnect(); }
  ExitTimer(const ExitTimer&) = delete;
  ExitTimer& operator=(const ExitTimer&) = delete;

  // The run has ended: `end_program` is called, a few seconds from now, with `status()` then.
  void RunEnded(std::function<int()> status, std::function<void(int status)> end_program);

  // Whether the run has ended.
  bool run_ended() const { return run_ended_; }

 private:
  sigc::connection timer_;
  bool run_ended_ = false;
};

}  // namespace tav
