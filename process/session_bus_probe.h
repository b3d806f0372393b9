#pragma once

namespace tav {

// Whether a session bus answers: a connection to the address the toolkit would use, its login and the
// bus's greeting, all within `seconds`. A bus that takes the connection and never answers counts as
// none, as does a SIGTERM, SIGINT or SIGHUP that comes while it is asked (the program is being ended;
// the signal is still handled by whoever watches for it in the main context). The connection made for
// the question is closed again. Runs its own main context; call it before the main loop runs.
bool SessionBusAnswers(double seconds);

}  // namespace tav
