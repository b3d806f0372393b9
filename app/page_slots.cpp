#include "app/page_slots.h"

#include <utility>

#include "pages/number_text.h"
#include "platform/slot_view_features.h"
#include "run/status_captions.h"

namespace tav {

namespace {

constexpr int kPaneWidth = 729;
constexpr int kPaneHeight = 281;

}  // namespace

PageSlots::PageSlots(int slots, WebBrowser& first, RunState& state, Controls& controls, Clock& clock,
                     double speed, std::string end_page_url)
    : state_(state), controls_(controls) {
  webs_.push_back(&first);
  for (int i = 1; i < slots; ++i) {
    own_.push_back(std::make_unique<WebBrowser>(WebBrowser::Beside{first}));
    webs_.push_back(own_.back().get());
  }
  std::vector<Browser*> browsers;
  for (WebBrowser* web : webs_) {
    UseSlotViewFeatures(*web);
    web->widget().set_size_request(kPaneWidth, kPaneHeight);
    stack_.add(web->widget());
    browsers_.push_back(std::make_unique<ProcessRenewingBrowser>(*web));
    browsers.push_back(browsers_.back().get());
  }
  targets_.resize(webs_.size());
  stack_.set_size_request(kPaneWidth, kPaneHeight);
  stack_.set_visible_child(first.widget());
  alarm_ = std::make_unique<GlibStepAlarm>(
      clock, speed, [this] { run_->Step(); },
      [this](const std::string& caption) { controls_.ShowCountdown(caption); });
  run_ = std::make_unique<ParallelRun>(state_, browsers, clock, *alarm_, std::move(end_page_url));
  run_->SetSlotEvents({[this](std::size_t slot, const std::string& target) { Requested(slot, target); },
                       [this](std::size_t slot, const PageCompletion& page) { Completed(slot, page); }});
  for (std::size_t slot = 1; slot < webs_.size(); ++slot) {
    webs_[slot]->SetCompletionHandler(
        [this, slot](const PageCompletion& page) { DocumentComplete(slot, page); });
    webs_[slot]->SetPageLeftHandler([this, slot](const PageCompletion& page) { run_->PageLeft(slot, page); });
  }
}

// The run goes first: nothing it holds may reach a browser that is gone.
PageSlots::~PageSlots() {
  alarm_->Stop();
  run_.reset();
}

Gtk::Widget& PageSlots::shown() {
  Gtk::Widget* child = stack_.get_visible_child();
  return child != nullptr ? *child : webs_.front()->widget();
}

void PageSlots::SetReport(RunReport* report) {
  report_ = report;
  run_->SetReport(report);
}

void PageSlots::SetProxy(const ProxyAddress& proxy) {
  for (WebBrowser* web : webs_) web->SetProxy(proxy);
}

void PageSlots::StartClick() {
  if (state_.Started) return;
  const bool multi_site = controls_.MultiSiteTicked();
  std::string site;
  if (!multi_site) {
    site = controls_.SiteText();
    // With no site typed there is nothing to append to the prefixes: Start does nothing.
    if (site.empty()) return;
    state_.CurrentSite = site;
  } else {
    if (state_.SiteList.size() == 0) return;
    controls_.SetSiteText("");
    controls_.SetSiteTextVisible(true);
  }
  run_->Start(multi_site, site);
}

void PageSlots::End() {
  alarm_->Stop();
  for (WebBrowser* web : webs_) web->LeaveShownPage();
}

// The end page's completion (Multi Site: the finish page's) shows as a one-page run shows it, with
// no target: the run has passed its last one.
void PageSlots::DocumentComplete(std::size_t slot, const PageCompletion& page) {
  if (!run_->Ended()) {
    run_->DocumentComplete(slot, page);
    return;
  }
  controls_.ShowStatus(CompletionCaption(page, ""));
}

void PageSlots::Requested(std::size_t slot, const std::string& target) {
  targets_[slot] = target;
  controls_.ShowBacklinkTotal("Total backlinks: " + NumberText(state_.BacklinkCount));
  // Until a page has completed, the window shows the first request as a one-page run does.
  if (completed_any_ || requested_any_) return;
  requested_any_ = true;
  controls_.ShowStatus(kLoadPageCaption);
  controls_.SetSiteText(target);
}

void PageSlots::Completed(std::size_t slot, const PageCompletion& page) {
  completed_any_ = true;
  stack_.set_visible_child(webs_[slot]->widget());
  controls_.SetSiteText(targets_[slot]);
  controls_.ShowStatus(CompletionCaption(page, targets_[slot]));
}

}  // namespace tav
