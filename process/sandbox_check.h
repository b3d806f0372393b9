#pragma once

#include <optional>
#include <string>

namespace tav {

// Whether the engine's web process sandbox can start on this machine: its launcher, bubblewrap, is run
// once the way the engine runs it for a web process (new PID, IPC, UTS and network namespaces), on
// nothing but /bin/true, and must succeed within a few seconds. Where it cannot (a container whose
// profile forbids new namespaces, bubblewrap missing), the engine would end the program without a
// word at its first page, so this gives the one line to stop with: the cause, in bubblewrap's own
// words where it gave any, and the way out. Nothing when the sandbox can start, or when the user has
// turned it off with the engine's variable (their own choice, never made here).
std::optional<std::string> WebProcessSandboxProblem();

}  // namespace tav
