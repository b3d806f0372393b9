#pragma once

#include <glib.h>
#include <signal.h>

#include <span>
#include <string>

namespace tav {

// The signals that end a program by default (SIGXFSZ too, which would dump a core), which the program
// turns into a clean end: SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGPOLL, SIGPWR, SIGSTKFLT, SIGXFSZ. The real-time signals keep their default action.
std::span<const int> EndingSignals();

// The engine's script runtime pauses its threads with this signal, sent by this process to one of its
// own threads; its handler is put in place when the engine starts, and would push aside one put there
// before (with a warning), so it is watched only after that (see AddSignalWatch).
constexpr int kEngineThreadSignal = SIGUSR1;

// g_unix_signal_add for the signals it takes but SIGUSR1, and the same for any other signal that a
// handler may catch: `handler` runs on the default main
// context each time `signal` comes, with `data`. When the signal already has a handler of the engine's,
// the signal that this process sends one of its own threads still goes to that handler. Returns the
// source's id for g_source_remove, or 0 when the watch could not be made.
unsigned AddSignalWatch(int signal, GSourceFunc handler, void* data);

// "SIGUSR1 (User defined signal 1)": the signal's name and its description.
std::string SignalName(int signal);

}  // namespace tav
