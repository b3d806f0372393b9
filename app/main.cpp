#include "app/program.h"

#ifdef TAV_TEST_CLOCK
#include <cstdlib>

// A build for tests and benchmarks only: TAV_TEST_CLOCK_SPEED makes every wait that many times shorter,
// and TAV_TEST_END_PAGE_URL, when set, is the end page of a single-site run (a test's own server).
int main(int argc, char* argv[]) {
  const char* text = std::getenv("TAV_TEST_CLOCK_SPEED");
  const double speed = text ? std::atof(text) : 0;
  const char* end_page = std::getenv("TAV_TEST_END_PAGE_URL");
  return tav::RunProgram(argc, argv, speed > 0 ? speed : 1.0, end_page ? end_page : "");
}
#else
int main(int argc, char* argv[]) { return tav::RunProgram(argc, argv); }
#endif
