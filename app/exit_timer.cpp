#include "app/exit_timer.h"

#include <glibmm/main.h>

#include <utility>

namespace tav {

namespace {

constexpr unsigned kSecondsBeforeTheEnd = 3;

}  // namespace

void ExitTimer::RunEnded(std::function<int()> status, std::function<void(int status)> end_program) {
  run_ended_ = true;
  timer_ = Glib::signal_timeout().connect_seconds(
      [status = std::move(status), end_program = std::move(end_program)] {
        end_program(status());
        return false;
      },
      kSecondsBeforeTheEnd);
}

}  // namespace tav
