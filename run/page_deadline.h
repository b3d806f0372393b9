#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tav {

// When a page requested at `requested_at` is given up, on the run's clock: the later of the end of
// its wait and `page_timeout` seconds after the request. `floor` (0 in the program; a test build
// gives the engine some real time to start a web process however fast its clock runs) only moves the
// moment later: `seconds` stays what the user's settings make, the figure of "no answer in N s".
struct PageDeadline {
  double at = 0;
  std::int64_t seconds = 0;  // whole seconds from the request to the deadline the settings make
};

inline PageDeadline PageDeadlineOf(double requested_at, double wait_end, std::int64_t page_timeout,
                                   double floor = 0) {
  const double named = std::max(wait_end, requested_at + static_cast<double>(page_timeout));
  return {std::max(named, requested_at + floor), std::llround(named - requested_at)};
}

}  // namespace tav
