#pragma once

namespace tav {

// The engine starts its processes as children of the program: the network process, and for each web
// process a sandbox launcher (bwrap), below which run the sandbox's first process and the web process.
// A web process is started without waiting for it, so one whose launch was still under way when the
// program ended would live on a moment after it, find the display gone (under xvfb-run) and say so on
// stderr.
//
// Ends, with SIGKILL, the engine's children that still run and every process below them, and waits up
// to `seconds` until they have ended. Children of other kinds (a program opened for a link) are left
// alone, and nothing is reaped: the toolkit's own watch reaps what the engine started, and would
// complain of a child reaped by someone else. Call on the main thread once the main loop has returned,
// when nothing of the engine is to be used any more.
void EndEngineProcesses(double seconds);

}  // namespace tav
