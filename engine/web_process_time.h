#pragma once

#include <vector>

namespace tav {

// A web process below this program and the processor time, user and system, that it has used so far
// (all its threads, Workers included), in seconds.
struct WebProcessTime {
  int pid = 0;
  double seconds = 0;
  unsigned long long start = 0;  // when it started, in clock ticks after the boot
};

// The web processes below this program, found through the children of every thread of this program,
// down the sandbox's bwrap processes. One look at the processes serves every call within a tenth of
// a second of it, so that the watches of views that tick together walk the tree once; the figures
// may be that much older than the call. Empty where none is found (another kind of sandbox, or none).
const std::vector<WebProcessTime>& WebProcessesBelowThisProgram();

// The processor time that all of them have used so far, in seconds; below 0 when none is found.
double WebProcessesProcessorSeconds();

// The processor time that web process `pid` has used so far, in seconds, read now; below 0 when `pid`
// is no web process (any more).
double WebProcessProcessorSeconds(int pid);

}  // namespace tav
