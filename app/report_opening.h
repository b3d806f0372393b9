#pragma once

#include <memory>

#include "options/command_line_options.h"
#include "run/run_report.h"
#include "user_files/report_file.h"

namespace tav {

// The report of a run (--report), open: its file, locked, and the report writing into it, which a
// resumed run (--resume) or a re-check (--recheck) has read first.
struct OpenedReport {
  std::unique_ptr<ReportFile> file;
  std::unique_ptr<RunReport> report;  // after the file it writes into
};

// Opens the report `options` ask for, saying on stderr when its last row was cut short and is dropped.
// Throws FileError.
OpenedReport OpenReport(const CommandLineOptions& options);

}  // namespace tav
