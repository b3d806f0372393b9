#pragma once

namespace tav {

// The program's stderr carries the program's own lines only. The engine's processes (the web and
// network processes, the sandbox's helpers) and the toolkit write their warnings to stderr too: that
// no sound card or session bus is found, a web process slow to end. On a server every page adds some,
// and in a cron log they read as faults. So the program keeps its own stderr on a descriptor of its
// own, which std::cerr, the line of an abnormal end and a sanitizer's report write to, and gives
// stderr itself, which every process it starts inherits, to /dev/null. A fatal message of the
// toolkit, the one that says why the program is about to end, still reaches the own stderr.
//
// With TAV_ENGINE_LOG=1 in the environment nothing is changed: the engine's lines go to stderr beside
// the program's, for finding what the engine did.
//
// Call once, after the command line is read (its usage errors and --help write to stderr as it is)
// and before the toolkit or anything that starts a process.
void KeepEngineLinesOffStderr();

// The descriptor of the program's own stderr: STDERR_FILENO until KeepEngineLinesOffStderr() has
// moved it, or where it did not.
int OwnStderr();

}  // namespace tav
