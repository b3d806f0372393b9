#pragma once

#include <string>

namespace tav {

// Starts the program: the window on the lists of the working folder, or, when a list file cannot be
// used, an error report naming it (in a dialog and on stderr) and exit status 1. Returns the exit status.
// `clock_speed` makes the run's seconds pass faster, and a non-empty `end_page_url` replaces the end
// page of a single-site run; only test builds pass anything but the defaults.
int RunProgram(int argc, char* argv[], double clock_speed = 1.0, const std::string& end_page_url = "");

}  // namespace tav
