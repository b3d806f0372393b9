#pragma once

#include <functional>
#include <memory>

#include "app/form1.h"
#include "options/command_line_options.h"
#include "run/run_progress.h"
#include "run/run_report.h"
#include "user_files/report_file.h"
#include "user_files/report_page_file.h"

namespace tav {

// What the command line asks of the window and its run: the report, the page timeout, the site and
// the ticks as if the user had given them, Start pressed by itself, and the program's end after the
// run. Lives as long as the window.
class CommandLineRun {
 public:
  explicit CommandLineRun(CommandLineOptions options);
  ~CommandLineRun();
  CommandLineRun(const CommandLineRun&) = delete;
  CommandLineRun& operator=(const CommandLineRun&) = delete;

  // Opens the report, when one was asked for, and reads it for a resumed run: call it after the lists
  // have loaded, so that a failed start leaves no report behind. With --html it writes the report's
  // page at once, so that a page that cannot be written stops the start. Throws FileError.
  void OpenReport();

  // Gives `form` what the command line asks of it. `end_program` ends the program with an exit status:
  // with --exit-when-done, 0 a few seconds after the run has ended (1 when a row of its report could
  // not be written), or 1 at once when Start found no run to make; with or without it, 1 as soon as
  // the report is found replaced or cut short by another program.
  void Apply(Form1& form, const std::function<void(int status)>& end_program);

  // Whether the program is to end by itself (--exit-when-done): then a failed start shows no dialog,
  // since nobody may be there to close it.
  bool EndsByItself() const { return options_.exit_when_done; }

  // How many pages the run keeps in flight at once (--parallel; 1 without it).
  int Slots() const { return options_.Slots(); }

  // Whether the run has requested its end page or its finish page (tracked with --exit-when-done).
  bool RunEnded() const { return run_ended_; }

 private:
  void RewritePage();

  CommandLineOptions options_;
  std::unique_ptr<ReportFile> file_;
  std::unique_ptr<RunReport> report_;
  std::unique_ptr<RunReportPage> page_;
  std::unique_ptr<RunProgress> progress_;
  bool page_failed_ = false;  // a page after a site could not be written
  sigc::connection exit_timer_;
  bool run_ended_ = false;
};

}  // namespace tav
