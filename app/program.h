#pragma once

namespace tav {

// Starts the program: the window on the lists of the working folder, or, when a list file cannot be
// used, an error report naming it (in a dialog and on stderr) and exit status 1. Returns the exit status.
int RunProgram(int argc, char* argv[]);

}  // namespace tav
