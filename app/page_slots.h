#pragma once

#include <gtkmm/stack.h>

#include <memory>
#include <string>
#include <vector>

#include "app/glib_step_alarm.h"
#include "platform/web_browser.h"
#include "run/controls.h"
#include "run/parallel_run.h"
#include "run/process_renewing_browser.h"
#include "run/run_report.h"
#include "run/run_state.h"

namespace tav {

// The browsers of a run with several pages in flight (--parallel N, N > 1) and their place in the
// window. `first` is the window's own browser, slot 0; the other slots get browsers of their own on
// its network session and web context, each view in a web process of its own. The views lie in one
// stack in the pane's place, which shows the view of the slot that completed last; the status line
// tells that slot's target and outcome as a one-page run does, the countdown the time to the next
// step of any slot, and the total counts every request. Every view's web process is renewed
// (ProcessRenewingBrowser), so that no process is kept for each site visited.
class PageSlots {
 public:
  PageSlots(int slots, WebBrowser& first, RunState& state, Controls& controls, Clock& clock, double speed,
            std::string end_page_url);
  ~PageSlots();
  PageSlots(const PageSlots&) = delete;
  PageSlots& operator=(const PageSlots&) = delete;

  // The stack, to be put in the pane's place.
  Gtk::Widget& widget() { return stack_; }
  // The view shown now.
  Gtk::Widget& shown();

  void SetPageTimeout(std::int64_t seconds) { run_->SetPageTimeout(seconds); }
  void SetReport(RunReport* report);
  void SetRunEndedHandler(std::function<void()> handler) { run_->SetRunEndedHandler(std::move(handler)); }
  void SetProxy(const ProxyAddress& proxy);

  // Start as the window's Start does for a one-page run: nothing while a run is going or after one
  // has ended, nothing with no site typed (Multi Site: with no site in the list).
  void StartClick();

  // The first browser's completion; the others' come from their browsers.
  void FirstCompleted(const PageCompletion& page) { DocumentComplete(0, page); }
  // The first browser's word that its watched page is left; the others' come from their browsers.
  void FirstPageLeft(const PageCompletion& page) { run_->PageLeft(0, page); }

  // The program ends: every watched page is left (its row written), and no slot takes a step more.
  void End();

 private:
  void DocumentComplete(std::size_t slot, const PageCompletion& page);
  void Requested(std::size_t slot, const std::string& target);
  void Completed(std::size_t slot, const PageCompletion& page);

  RunState& state_;
  Controls& controls_;
  std::vector<WebBrowser*> webs_;  // slot by slot, the first one the window's
  std::vector<std::unique_ptr<WebBrowser>> own_;
  std::vector<std::unique_ptr<ProcessRenewingBrowser>> browsers_;
  std::vector<std::string> targets_;  // each slot's latest request
  Gtk::Stack stack_;
  RunReport* report_ = nullptr;
  bool requested_any_ = false;
  bool completed_any_ = false;
  std::unique_ptr<GlibStepAlarm> alarm_;
  std::unique_ptr<ParallelRun> run_;
};

}  // namespace tav
