#pragma once

// Fakes of everything the run touches: the controls, the browser, and a simulated main loop that owns
// the clock, the step timer, the alarm of a run with several pages in flight and the events scheduled
// by a test. Time only moves when the loop sleeps, so whole runs of 20-second waits take microseconds
// and every instant is exact.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/browser.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/event_processing.h"
#include "run/parallel_run.h"

namespace tav::testing {

class FakeLoop : public Clock, public EventProcessing {
 public:
  static constexpr double kTimerInterval = 0.1;

  double Now() override { return now_; }

  bool ProcessEvents(double max_wait) override {
    ++nested_calls_;
    if (ending_) return false;
    if (!RunDue()) {
      now_ = std::min(NextWake(), now_ + max_wait);
      RunDue();
    }
    return !ending_;
  }

  // Runs `event` when the clock reaches `at` (absolute seconds), at the top level or inside a wait.
  void At(double at, std::function<void()> event) { scheduled_.emplace(at, std::move(event)); }
  void After(double delay, std::function<void()> event) { At(now_ + delay, std::move(event)); }

  // The program's main loop: runs ticks and events until nothing is left to do or `until` is reached.
  void RunUntil(double until) {
    while (!ending_) {
      if (RunDue()) continue;
      const double wake = NextWake();
      if (wake > until) break;
      now_ = wake;
    }
  }

  void SetTimerArmed(bool armed) {
    if (armed && !armed_) next_tick_ = now_ + kTimerInterval;
    armed_ = armed;
  }
  bool timer_armed() const { return armed_; }
  void SetTickHandler(std::function<void()> tick) { tick_ = std::move(tick); }

  void EndProgram() { ending_ = true; }
  void SetNow(double now) { now_ = now; }
  int nested_calls() const { return nested_calls_; }

 private:
  static constexpr double kNever = 1e18;

  double NextWake() const {
    double wake = scheduled_.empty() ? kNever : scheduled_.begin()->first;
    if (armed_) wake = std::min(wake, next_tick_);
    return wake;
  }

  // Runs everything that is due now; returns whether anything ran.
  bool RunDue() {
    bool ran = false;
    while (!ending_ && !scheduled_.empty() && scheduled_.begin()->first <= now_) {
      auto event = std::move(scheduled_.begin()->second);
      scheduled_.erase(scheduled_.begin());
      event();
      ran = true;
    }
    if (!ending_ && armed_ && next_tick_ <= now_) {
      // Like a real timer, ticks missed while busy are not replayed.
      next_tick_ = now_ + kTimerInterval;
      if (tick_) tick_();
      ran = true;
    }
    return ran;
  }

  double now_ = 0;
  std::multimap<double, std::function<void()>> scheduled_;
  bool armed_ = false;
  double next_tick_ = 0;
  std::function<void()> tick_;
  bool ending_ = false;
  int nested_calls_ = 0;
};

// Calls the run's step when the loop's clock reaches the moment asked for; a later request replaces
// an earlier one.
class LoopAlarm : public StepAlarm {
 public:
  explicit LoopAlarm(FakeLoop& loop) : loop_(loop) {}
  void SetStep(std::function<void()> step) { step_ = std::move(step); }
  void WakeAt(double at) override {
    const unsigned request = ++requests_;
    loop_.At(std::max(at, loop_.Now()), [this, request] {
      if (request == requests_) step_();
    });
  }

 private:
  FakeLoop& loop_;
  std::function<void()> step_;
  unsigned requests_ = 0;
};

class FakeControls : public Controls {
 public:
  explicit FakeControls(FakeLoop& loop) : loop_(loop) {}

  std::string SiteText() override { return site_text; }
  void SetSiteText(const std::string& text) override { site_text = text; }
  void SetSiteTextVisible(bool visible) override { site_text_visible = visible; }
  bool ExtraSlowTicked() override { return extra_slow_ticked; }
  bool MultiSiteTicked() override { return multi_site_ticked; }
  void SetMultiSiteVisible(bool visible) override { multi_site_visible = visible; }
  void SetMultiSiteLabelVisible(bool visible) override { multi_site_label_visible = visible; }
  void ShowCountdown(const std::string& caption) override {
    countdown_shown = caption;
    countdown.push_back(caption);
  }
  void ShowStatus(const std::string& caption) override { status_line = caption; }
  void ShowBacklinkTotal(const std::string& caption) override { backlink_total = caption; }
  void ArmStepTimer(bool armed) override { loop_.SetTimerArmed(armed); }

  std::string site_text;  // what the box holds; its hint is never part of it
  bool site_text_visible = true;
  bool extra_slow_ticked = false;
  bool multi_site_ticked = false;
  bool multi_site_visible = true;
  bool multi_site_label_visible = true;
  std::string countdown_shown;
  std::string status_line = "Load page";
  std::string backlink_total = "Total backlinks:";
  std::vector<std::string> countdown;  // every countdown shown, in order

 private:
  FakeLoop& loop_;
};

// A browser that completes each request after a set load time, unless told otherwise.
class FakeBrowser : public Browser {
 public:
  struct Request {
    double at;
    std::string text;  // the address, or "inline:" followed by the page text
  };

  FakeBrowser(FakeLoop& loop, std::function<void(const PageCompletion&)> complete)
      : loop_(loop), complete_(std::move(complete)) {}

  void Navigate(const std::string& address) override {
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
      throw RequestRefused("not an http address: " + address);
    }
    Load(address, address, true);
    if (auto kept = memory_kept_by.find(address); kept != memory_kept_by.end())
      process_memory_mb = kept->second;
  }
  void NavigateAndCheck(const std::string& address, const std::string& site) override {
    Navigate(address);
    checked_for.push_back(site);
  }
  void NavigateInline(const std::string& page) override { Load("inline:" + page, "about:blank", false); }
  void LeaveShownPage() override { Leave(true); }
  void EndWebProcess() override {
    processes_ended.push_back(requests.size());
    process_memory_mb = 0;
    Leave(false);  // as the engine's web page goes with its process
  }
  double WebProcessMemoryMb() override { return process_memory_mb; }

  void Abandon(const std::string& reason) override {
    if (!pending_) return;
    pending_ = false;
    ++generation_;  // its own completion, still scheduled, is never reported
    abandoned.push_back({loop_.Now(), reason});
    complete_({address_, true, reason});
  }

  std::vector<std::string> Requested() const {
    std::vector<std::string> texts;
    for (const auto& r : requests) texts.push_back(r.text);
    return texts;
  }

  std::vector<Request> requests;
  std::vector<Request> abandoned;                 // when, and with which reason
  double load_seconds = 2.0;                      // negative: pages never complete
  std::map<std::string, double> load_seconds_of;  // by address, instead of load_seconds
  std::map<std::string, PageCompletion> outcome;  // by address: how that page completes
  std::vector<std::string> checked_for;           // the site of every NavigateAndCheck, in order
  // Called when a page that completed watched is left: by the next request or by LeaveShownPage.
  std::function<void(const PageCompletion&)> page_left;
  std::map<std::string, PageCompletion> left_as;  // by address: how that watched page is left
  std::vector<std::size_t> processes_ended;       // for each EndWebProcess, the requests made before it
  std::map<std::string, double> memory_kept_by;   // by address: what the process holds after its page
  double process_memory_mb = 0;                   // what it holds now, until it is ended
  // How long after Navigate a request leaves, as the engine tells it (request_left); negative: the
  // browser never tells. The first request of a browser waits for its web process to start.
  double leave_seconds = -1;
  double first_leave_seconds = -1;
  // By address: where its page sends the browser on (redirects, a meta refresh), a second apart
  // after its own request left; its completion comes a load time after the last of them.
  std::map<std::string, std::vector<std::string>> sent_on;
  std::function<void(const std::string&)> request_left;
  std::vector<Request> departures;  // every request that left, when, and for where

 private:
  void Leave(bool at_end) {
    if (!shown_) return;
    PageCompletion left = shown_->second;
    if (auto it = left_as.find(shown_->first); it != left_as.end()) left = it->second;
    shown_.reset();
    left.watched = false;
    left.left_at_end = at_end;
    if (page_left) page_left(left);
  }

  void Load(const std::string& logged, const std::string& address, bool leaves) {
    Leave(false);
    requests.push_back({loop_.Now(), logged});
    const unsigned generation = ++generation_;
    pending_ = true;
    address_ = address;
    double seconds = load_seconds;
    if (auto it = load_seconds_of.find(address); it != load_seconds_of.end()) seconds = it->second;
    const double leave =
        requests.size() == 1 && first_leave_seconds >= 0 ? first_leave_seconds : leave_seconds;
    if (leaves && leave >= 0) {
      std::vector<std::string> hops{address};
      if (auto it = sent_on.find(address); it != sent_on.end())
        hops.insert(hops.end(), it->second.begin(), it->second.end());
      for (std::size_t i = 0; i < hops.size(); ++i) {
        loop_.After(leave + static_cast<double>(i), [this, hop = hops[i], generation] {
          if (generation != generation_) return;
          departures.push_back({loop_.Now(), hop});
          if (request_left) request_left(hop);
        });
      }
      if (seconds >= 0) seconds += leave + static_cast<double>(hops.size() - 1);
    }
    if (seconds < 0) return;
    PageCompletion page{address, false, ""};
    if (auto it = outcome.find(address); it != outcome.end()) page = it->second;
    // A later request cancels this one; the cancelled page reports nothing.
    loop_.After(seconds, [this, address, page, generation] {
      if (generation != generation_) return;
      pending_ = false;
      if (page.watched) shown_.emplace(address, page);
      complete_(page);
    });
  }

  FakeLoop& loop_;
  std::function<void(const PageCompletion&)> complete_;
  unsigned generation_ = 0;
  bool pending_ = false;                                         // the last request has not completed
  std::string address_;                                          // of the last request
  std::optional<std::pair<std::string, PageCompletion>> shown_;  // a watched page and its request
};

}  // namespace tav::testing
