#include "app/command_line_run.h"

#include <glibmm/main.h>

#include <filesystem>
#include <iostream>
#include <utility>

#include "app/progress_line.h"

namespace tav {

CommandLineRun::CommandLineRun(CommandLineOptions options) : options_(std::move(options)) {}

// A run ended from outside leaves no progress line open on a terminal.
CommandLineRun::~CommandLineRun() {
  if (progress_) progress_->BreakLine();
}

void CommandLineRun::OpenReport() {
  if (!options_.report) return;
  std::error_code ignored;
  const bool existed = std::filesystem::exists(*options_.report, ignored);
  opened_ = tav::OpenReport(options_);
  if (!options_.html) return;
  try {
    page_ = std::make_unique<ReportPageKeeper>(*options_.html, *options_.report, *opened_.file);
  } catch (const FileError&) {
    // A start that fails leaves no report of its own behind.
    opened_.report.reset();
    opened_.file.reset();
    if (!existed) std::filesystem::remove(*options_.report, ignored);
    throw;
  }
}

int CommandLineRun::EndStatus() const {
  const bool unwritten = (opened_.report && !opened_.report->AllWritten()) || (page_ && page_->failed());
  return unwritten ? 1 : 0;
}

RunChoice CommandLineRun::Choice(double clock_speed, const std::function<void(int status)>& end_program) {
  RunChoice choice;
  choice.slots = options_.Slots();
  choice.clock_speed = clock_speed;
  choice.proxy = options_.proxy;
  choice.settings.page_timeout = options_.PageTimeoutSeconds();
  choice.settings.report = opened_.report.get();
  if (options_.exit_when_done) {
    choice.settings.on_run_ended = [this, end_program] {
      exit_timer_.RunEnded([this] { return EndStatus(); }, end_program);
    };
  }
  return choice;
}

void CommandLineRun::Apply(Form1& form, const std::function<void(int status)>& end_program) {
  if (opened_.report) {
    // Several pages in flight complete in any order, and their sites interleave.
    progress_ = MakeProgressLine(static_cast<long>(form.state().WebList.size()), options_.Slots() > 1);
    progress_->SetSiteEndedHandler([this] {
      if (page_) page_->Rewrite([this] { progress_->BreakLine(); });
    });
    opened_.report->SetProgress(progress_.get());
    // Out of the row's writing: the run that writes it is still at work there.
    opened_.report->SetFileLostHandler(
        [end_program] { Glib::signal_idle().connect_once([end_program] { end_program(1); }); });
  }
  if (options_.site) form.TypeSite(*options_.site);
  if (options_.multi_site) form.TickMultiSite();
  if (options_.extra_slow) form.TickExtraSlow();
  if (options_.start) {
    form.StartWhenIntroShown([this, end_program](bool started) {
      if (started || !options_.exit_when_done) return;
      std::cerr << "tav: there is no run to make: Start found no site to work on\n";
      end_program(1);
    });
  }
}

}  // namespace tav
