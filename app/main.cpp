#include "app/program.h"

#ifdef TAV_TEST_CLOCK
#include <cstdlib>

// A build for tests and benchmarks only: TAV_TEST_CLOCK_SPEED makes every wait that many times shorter.
int main(int argc, char* argv[]) {
  const char* text = std::getenv("TAV_TEST_CLOCK_SPEED");
  const double speed = text ? std::atof(text) : 0;
  return tav::RunProgram(argc, argv, speed > 0 ? speed : 1.0);
}
#else
int main(int argc, char* argv[]) { return tav::RunProgram(argc, argv); }
#endif
