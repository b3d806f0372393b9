#pragma once

#include <functional>
#include <memory>

#include "app/exit_timer.h"
#include "app/form1.h"
#include "app/report_opening.h"
#include "app/report_page_keeper.h"
#include "options/command_line_options.h"
#include "run/run_progress.h"

namespace tav {

// What the command line asks of the window and its run: the report with its page and progress line,
// the run's settings, the site and the ticks as if the user had given them, Start pressed by itself,
// and the program's end after the run. Lives as long as the window.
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

  // The run the command line asks for, for a clock of `clock_speed`: its pages in flight, its proxy, its
  // page timeout, its report and, with --exit-when-done, the program's end after it: `end_program`
  // ends the program with an exit status, 0 a few seconds after the run has ended (1 when a row of
  // its report or its page could not be written). Call it once, after OpenReport.
  RunChoice Choice(double clock_speed, const std::function<void(int status)>& end_program);

  // Gives `form`, its run made, what the command line asks of it as the user would: the report's
  // progress line, the site and the ticks, and Start pressed; with --exit-when-done, `end_program`
  // ends the program with status 1 at once when Start found no run to make.
  void Apply(Form1& form, const std::function<void(int status)>& end_program);

  // Whether the program is to end by itself (--exit-when-done): then a failed start shows no dialog,
  // since nobody may be there to close it.
  bool EndsByItself() const { return options_.exit_when_done; }

  // Whether the run has requested its end page or its finish page (tracked with --exit-when-done).
  bool RunEnded() const { return exit_timer_.run_ended(); }

 private:
  // The exit status of a run that has ended: a row or a page that could not be written is no run done.
  int EndStatus() const;

  CommandLineOptions options_;
  OpenedReport opened_;
  std::unique_ptr<ReportPageKeeper> page_;
  std::unique_ptr<RunProgress> progress_;
  ExitTimer exit_timer_;
};

}  // namespace tav
