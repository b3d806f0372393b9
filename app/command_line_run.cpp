#include "app/command_line_run.h"

#include <glibmm/main.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>
#include <variant>

#include "options/proxy_address.h"
#include "user_files/atomic_file.h"
#include "user_files/report_index.h"
#include "user_files/report_time.h"

namespace tav {
namespace {

// Time enough for the end page to show before the program ends by itself.
constexpr unsigned kSecondsBeforeTheEnd = 3;

}  // namespace

CommandLineRun::CommandLineRun(CommandLineOptions options) : options_(std::move(options)) {}

// A run ended from outside leaves no progress line open on a terminal.
CommandLineRun::~CommandLineRun() {
  exit_timer_.disconnect();
  if (progress_) progress_->BreakLine();
}

void CommandLineRun::OpenReport() {
  if (!options_.report) return;
  std::error_code ignored;
  const bool existed = std::filesystem::exists(*options_.report, ignored);
  file_ = std::make_unique<ReportFile>(*options_.report);
  if (file_->dropped_cut_row()) {
    std::cerr << "tav: the last row of the report \"" << *options_.report
              << "\" was cut short when the program was last ended; that part of a row is dropped\n";
  }
  std::optional<ReportIndex> index;
  if (options_.resume || options_.recheck) index = ReadReportIndex(*file_);
  // A site misspelt on the command line would start the run anew without a word.
  if (options_.resume && options_.site && !options_.multi_site && index->size() > 0 &&
      !index->HasSite(*options_.site)) {
    std::cerr << "tav: the report \"" << *options_.report << "\" holds no row for the site \""
              << *options_.site << "\"; the run begins at its first target\n";
  }
  // A resumed re-check takes over the time of the last one, which it finishes.
  std::string recheck_started = ReportTime(std::chrono::system_clock::now());
  if (options_.resume && !index->last_recheck().empty()) recheck_started = index->last_recheck();
  report_ = std::make_unique<RunReport>(*file_, std::move(index), std::cout, std::cerr,
                                        [] { return std::chrono::system_clock::now(); });
  if (options_.recheck) report_->SetRecheck(recheck_started);
  if (!options_.html) return;
  page_ = std::make_unique<RunReportPage>(*options_.html, *options_.report, *file_);
  try {
    page_->Write();
  } catch (const AtomicFileError& error) {
    // A start that fails leaves no report of its own behind.
    page_.reset();
    report_.reset();
    file_.reset();
    if (!existed) std::filesystem::remove(*options_.report, ignored);
    const std::filesystem::path report(*options_.report);
    throw FileError(FileError::Kind::Report, report.filename().string(),
                    std::filesystem::absolute(report, ignored).lexically_normal().parent_path().string(),
                    FileError::Cause::Failed,
                    "its page \"" + *options_.html + "\" cannot be written: " + error.cause());
  }
}

// A page that cannot be written after a site is said, and the run goes on: the report keeps every row.
void CommandLineRun::RewritePage() {
  if (!page_) return;
  try {
    page_->Write();
  } catch (const std::runtime_error& error) {
    page_failed_ = true;
    if (progress_) progress_->BreakLine();
    std::cerr << "tav: " << error.what() << std::endl;
  }
}

void CommandLineRun::Apply(Form1& form, const std::function<void(int status)>& end_program) {
  if (options_.proxy) {
    // Validated with the other options, so it parses.
    const auto parsed = ParseProxyAddress(*options_.proxy);
    if (const auto* proxy = std::get_if<ProxyAddress>(&parsed)) form.SetProxy(*proxy);
  }
  form.SetPageTimeout(options_.PageTimeoutSeconds());
  form.SetReport(report_.get());
  if (report_) {
    // The progress goes by real time: a minute between lines is a minute for whoever watches.
    const auto start = std::chrono::steady_clock::now();
    progress_ = std::make_unique<RunProgress>(
        std::cout, isatty(STDOUT_FILENO) == 1, static_cast<long>(form.state().WebList.size()),
        [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); });
    progress_->SetSiteEndedHandler([this] { RewritePage(); });
    // Several pages in flight complete in any order, and their sites interleave.
    if (options_.Slots() > 1) progress_->SetAnyOrder();
    report_->SetProgress(progress_.get());
    // Out of the row's writing: the run that writes it is still at work there.
    report_->SetFileLostHandler(
        [end_program] { Glib::signal_idle().connect_once([end_program] { end_program(1); }); });
  }
  if (options_.site) form.TypeSite(*options_.site);
  if (options_.multi_site) form.TickMultiSite();
  if (options_.extra_slow) form.TickExtraSlow();
  if (options_.exit_when_done) {
    form.SetRunEndedHandler([this, end_program] {
      run_ended_ = true;
      exit_timer_ = Glib::signal_timeout().connect_seconds(
          [this, end_program] {
            // A row or a page that could not be written is no run done.
            end_program((report_ && !report_->AllWritten()) || page_failed_ ? 1 : 0);
            return false;
          },
          kSecondsBeforeTheEnd);
    });
  }
  if (options_.start) {
    form.StartWhenIntroShown([this, end_program](bool started) {
      if (started || !options_.exit_when_done) return;
      std::cerr << "tav: there is no run to make: Start found no site to work on\n";
      end_program(1);
    });
  }
}

}  // namespace tav
