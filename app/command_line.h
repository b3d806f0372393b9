#pragma once

#include <optional>

#include "options/command_line_options.h"

namespace tav {

// Reads the program's options from its command line with GLib's option handling. Returns the options
// when the program is to go on. Otherwise it has printed what was asked for or what was wrong and the
// caller ends with the returned status instead: 0 after --help or --version (on stdout), 2 after a
// usage error (one line naming it and the usage line, on stderr). With --from-report it has made the
// report page and written its summary on stdout, and returns MakeReportPage's status; the arguments
// that are no option are then further reports.
//
// A proxy password in the command line is overwritten in the program's own copy of its arguments once
// it has been read, so that the process list never shows it.
struct CommandLineOutcome {
  std::optional<CommandLineOptions> options;
  int exit_status = 0;
};
CommandLineOutcome ReadCommandLine(int argc, char* argv[]);

}  // namespace tav
