#pragma once

#include <memory>

#include "run/host_ledger.h"

namespace tav {

// The host ledger of this user on this machine (SharedHostLedger): the file "tav-hosts" in the runtime
// folder (XDG_RUNTIME_DIR as the user's session set it, else the temporary folder, where the file's
// name carries the user's id), locked with flock while a process reads and writes it; times on the
// machine's boot clock (CLOCK_BOOTTIME), which the file names by the boot's id. `speed` is the run
// clock's (MonotonicClock). A file that is not this user's own regular file is not used: the run then
// keeps only its own hosts apart, and says so once on standard error.
std::unique_ptr<HostLedger> MachineHostLedger(double speed);

}  // namespace tav
