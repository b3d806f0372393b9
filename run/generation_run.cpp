#include "run/generation_run.h"

#include <exception>
#include <optional>
#include <utility>

#include "run/countdown.h"
#include "run/end_page.h"
#include "run/start_site.h"
#include "run/status_captions.h"
#include "run/step_guard.h"
#include "run/target_order.h"

namespace tav {

namespace {

bool Contains(const std::string& address, const std::string& target) {
  return !address.empty() && address.find(target) != std::string::npos;
}

}  // namespace

GenerationRun::GenerationRun(RunState& state, Controls& controls, Browser& browser, Clock& clock,
                             EventProcessing& events, RunSettings settings)
    : state_(state),
      controls_(controls),
      browser_(browser),
      clock_(clock),
      events_(events),
      settings_(std::move(settings)),
      report_(settings_.report) {}

bool GenerationRun::StartDoesNothing() const {
  const bool going = in_step_ || (state_.Started && !state_.Finished);
  // A single-site run ends with WebIndex past the last prefix; a Multi Site run with it back at 0.
  const bool single_site_ended =
      state_.Finished && state_.WebIndex >= static_cast<std::int64_t>(state_.WebList.size());
  return going || single_site_ended;
}

void GenerationRun::StartClick() {
  // No page can hold a run any more, so there is never anything for Start to resume.
  if (StartDoesNothing()) return;
  std::optional<std::string> site = StartSite(state_, controls_);
  // A single-site Start with no site typed still empties the site of the run before.
  if (!site && !controls_.MultiSiteTicked()) state_.CurrentSite.clear();
  if (!site) return;
  state_.CurrentSite = std::move(*site);
  controls_.ArmStepTimer(true);
  state_.Started = true;
}

void GenerationRun::Step() {
  if (in_step_) return;
  StepGuard guard(in_step_);

  const bool was_finished = state_.Finished;
  const bool multi_site = controls_.MultiSiteTicked();
  page_pending_ = false;
  row_due_ = false;
  in_wait_ = false;
  try {
    NextTarget(multi_site);
    // A resumed run passes the targets its report holds as done: no request and no wait.
    while (report_ != nullptr && report_->Passes(target_)) {
      if (state_.Finished) {
        state_.CurrentPrefix.clear();
        state_.CurrentTarget.clear();
        EndRun(multi_site);
        return;
      }
      NextTarget(multi_site);
    }
    RequestTarget();
    page_pending_ = true;
    in_wait_ = true;
    requested_at_ = clock_.Now();
    controls_.ShowStatus(kLoadPageCaption);
    controls_.ArmStepTimer(false);
    ++state_.BacklinkCount;
    controls_.ShowBacklinkTotal(BacklinkTotalCaption(state_.BacklinkCount));
  } catch (const RequestRefused& refused) {
    // A target the browser refuses is skipped; the step goes on showing what it has and waits as
    // usual. Only the report says why.
    if (report_ != nullptr) report_->Skipped(target_, refused.reason());
  } catch (const std::exception&) {
    // A target that names no entry is skipped without a word, like a refused one.
  }

  controls_.SetSiteText(state_.CurrentTarget);
  state_.CurrentPrefix.clear();
  state_.CurrentTarget.clear();
  const std::int64_t wait = state_.TimeoutSeconds;
  const double wait_end = clock_.Now() + static_cast<double>(wait);
  if (!SoftSleep(wait)) return;
  in_wait_ = false;
  if (page_pending_) {
    if (!AwaitPage(
            PageDeadlineOf(requested_at_, wait_end, settings_.page_timeout, settings_.page_deadline_floor)))
      return;
  }

  // The step that passed the last entry shows the end page only once the last target has completed
  // (or met its deadline) and its wait has ended; requesting it earlier would cut the last target off.
  if (state_.Finished && !was_finished) EndRun(multi_site);
}

// Forms the next target in the order of the mode (target_order.h), and what the report would say of it.
void GenerationRun::NextTarget(bool multi_site) {
  if (multi_site) {
    NextMultiSite();
  } else {
    NextSingleSite();
  }
}

void GenerationRun::RequestTarget() {
  if (report_ == nullptr) {
    browser_.Navigate(state_.CurrentTarget);
    return;
  }
  // The row is due from the moment of the request: the browser may complete it before returning.
  row_due_ = true;
  try {
    browser_.NavigateAndCheck(state_.CurrentTarget, state_.CurrentSite);
  } catch (...) {
    row_due_ = false;
    throw;
  }
}

void GenerationRun::EndRun(bool multi_site) {
  RequestEndPage(state_, browser_, multi_site, settings_.end_page_url);
  if (report_ != nullptr) report_->Ended();
  if (settings_.on_run_ended) settings_.on_run_ended();
}

// Handles events until the step's page completes or `deadline` passes; then the browser gives the
// request up. Returns false when the program began to end meanwhile.
bool GenerationRun::AwaitPage(const PageDeadline& deadline) {
  while (page_pending_) {
    const double left = deadline.at - clock_.Now();
    if (left <= 0) {
      page_pending_ = false;
      browser_.Abandon(NoAnswerReason(deadline.seconds));
      break;
    }
    if (!events_.ProcessEvents(left)) return false;
  }
  return true;
}

void GenerationRun::NextSingleSite() {
  target_ = LineTarget(state_.CurrentSite, state_.WebList, static_cast<std::size_t>(state_.WebIndex));
  state_.CurrentPrefix = target_.service;
  state_.CurrentTarget = target_.target;
  ++state_.WebIndex;
  if (state_.WebIndex >= static_cast<std::int64_t>(state_.WebList.size())) {
    state_.Finished = true;
    controls_.ArmStepTimer(false);
  }
}

void GenerationRun::NextMultiSite() {
  const std::string site(state_.SiteList.at(state_.SiteIndex));
  target_ = LineTarget(site, state_.WebList, static_cast<std::size_t>(state_.WebIndex));
  state_.CurrentSite = site;
  state_.CurrentPrefix = target_.service;
  state_.CurrentTarget = target_.target;
  ++state_.WebIndex;
  if (state_.WebIndex >= static_cast<std::int64_t>(state_.WebList.size())) {
    state_.WebIndex = 0;
    ++state_.SiteIndex;
    if (state_.SiteIndex >= static_cast<std::int64_t>(state_.SiteList.size())) {
      state_.Finished = true;
      controls_.ArmStepTimer(false);
    }
  }
}

void GenerationRun::DocumentComplete(const PageCompletion& page) {
  if (!state_.Started) return;
  if (!Contains(page.address, state_.CurrentTarget)) return;
  page_pending_ = false;
  if (row_due_) {
    row_due_ = false;
    if (report_ != nullptr) report_->Completed(target_, page);
  }
  controls_.ShowStatus(CompletionCaption(page, state_.CurrentTarget));
  if (!state_.Finished) controls_.ArmStepTimer(true);
}

void GenerationRun::PageLeft(const PageCompletion& page) {
  if (report_ == nullptr) return;
  if (page.left_at_end && in_wait_) {
    report_->PageCutShort(page, clock_.Now() - requested_at_);
    return;
  }
  report_->PageLeft(page);
}

bool GenerationRun::SoftSleep(std::int64_t seconds) {
  const double length = static_cast<double>(seconds);
  const double start = clock_.Now();
  bool shown = false;
  std::int64_t shown_value = 0;
  for (;;) {
    const double remaining = length - (clock_.Now() - start);
    if (remaining <= 0) return true;
    // Sleep until the next event, the moment the countdown changes, or the end of the wait. On a whole
    // second the shown value changes at once, so only a moment is slept.
    if (!events_.ProcessEvents(UntilCountdownChanges(remaining))) return false;
    const std::int64_t countdown = CountdownValue(length - (clock_.Now() - start));
    if (!shown || countdown != shown_value) {
      controls_.ShowCountdown(std::to_string(countdown));
      shown = true;
      shown_value = countdown;
    }
  }
}

}  // namespace tav
