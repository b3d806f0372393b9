#pragma once

namespace tav {

// Ends that run no clean-up: the program's private folder stays (the next start removes it), and the
// user hears why the program ended, in one line on stderr.

// A fatal signal (the engine's and GLib's traps and aborts, a crash) writes one line that names it; the
// program then ends by that same signal, as it would have without the line. Call once, early.
void ReportFatalSignals();

// The loss of the connection to the X display (the X server ended): the toolkit leaves at once with
// status 1 and without a word, so first one line is written and the private folder removed. Call once
// the display is open (in the application's startup or activation); does nothing elsewhere than X11.
void ReportLostDisplay();

// A request to end (SIGTERM, SIGINT, SIGHUP) is noted the moment it comes, before the main loop
// gets to it, by a handler put before the one installed now (GLib's, which it then calls). The loss
// of the display after such a request is no fault: the request most likely took the display too (a
// batch system's SIGTERM reaches every process of the job, the virtual display among them). It then
// ends the program without a word, with the status of the end on request: `status` once
// ExpectDisplayLoss() has given it (the rows of the pages in progress written), 128 + the signal
// before. Call NoteEndRequests() once the main loop's signal watches are installed.
void NoteEndRequests();
void ExpectDisplayLoss(int status);

}  // namespace tav
