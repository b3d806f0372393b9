#include "app/application.h"

#ifdef TAV_TEST_CLOCK
#include <cstdlib>

// A build for tests and benchmarks only: TAV_TEST_CLOCK_SPEED makes every wait that many times shorter,
// and TAV_TEST_END_PAGE_URL, when set, is the end page of a single-site run (a test's own server).
// However fast the clock, a page is given some real time before it is given up: a fresh web process
// on a busy machine takes seconds to start, and a page the server never saw would count as failed.
// Its reason still names the deadline of the settings ("no answer in 60 s").
constexpr double kPageDeadlineFloor = 5.0;
int main(int argc, char* argv[]) {
  const char* speed = std::getenv("TAV_TEST_CLOCK_SPEED");
  const char* end_page = std::getenv("TAV_TEST_END_PAGE_URL");
  tav::StartSettings settings;
  settings.page_deadline_floor = kPageDeadlineFloor;
  if (speed != nullptr && std::atof(speed) > 0) settings.clock_speed = std::atof(speed);
  if (end_page != nullptr) settings.end_page_url = end_page;
  return tav::Application::Main(argc, argv, settings);
}
#else
int main(int argc, char* argv[]) { return tav::Application::Main(argc, argv); }
#endif
