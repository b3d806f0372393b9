#pragma once

namespace tav {

// The processor time, user and system, that the web processes below this program have used so far,
// in seconds; below 0 when none is found (another kind of sandbox, or none). The processes are found
// through the children of every thread, down the sandbox's bwrap processes.
double WebProcessesProcessorSeconds();

}  // namespace tav
