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

}  // namespace tav
