#include "app/page_slots.h"

#include <utility>

#include "app/pane_geometry.h"
#include "engine/slot_view_features.h"
#include "platform/host_ledger_file.h"

namespace tav {

PageSlots::PageSlots(int slots, WebBrowser& first, RunState& state, Controls& controls, Clock& clock,
                     double speed, RunSettings settings) {
  // The first view leaves its place in the window, where the overlay goes; it stays alive with its
  // browser meanwhile.
  if (first.widget().get_parent() != nullptr) first.widget().unparent();
  webs_.push_back(&first);
  for (int i = 1; i < slots; ++i) {
    own_.push_back(std::make_unique<WebBrowser>(WebBrowser::Beside{first}));
    webs_.push_back(own_.back().get());
  }
  std::vector<Browser*> browsers;
  for (WebBrowser* web : webs_) {
    UseSlotViewFeatures(*web);
    web->widget().set_size_request(kPaneWidth, kPaneHeight);
    if (web == &first) {
      overlay_.set_child(web->widget());
    } else {
      overlay_.add_overlay(web->widget());
    }
    browsers.push_back(web);
  }
  overlay_.set_size_request(kPaneWidth, kPaneHeight);
  ShowSlot(0);
  ledger_ = MachineHostLedger(speed);
  alarm_ = std::make_unique<GlibStepAlarm>(clock, speed, [this] { window_->Step(); });
  countdown_alarm_ = std::make_unique<GlibStepAlarm>(clock, speed, [this] { window_->RefreshCountdown(); });
  window_ = std::make_unique<SlotWindow>(state, controls, static_cast<SlotPane&>(*this), browsers, clock,
                                         *alarm_, *countdown_alarm_, std::move(settings), ledger_.get());
  for (std::size_t slot = 0; slot < webs_.size(); ++slot) {
    webs_[slot]->SetRequestLeftHandler(
        [this, slot](const std::string& address) { window_->RequestLeft(slot, address); });
    webs_[slot]->SetNavigationGate(
        [this, slot](const std::string& address) { return window_->MayGo(slot, address); });
  }
  for (std::size_t slot = 1; slot < webs_.size(); ++slot) {
    webs_[slot]->SetCompletionHandler(
        [this, slot](const PageCompletion& page) { window_->DocumentComplete(slot, page); });
    webs_[slot]->SetPageLeftHandler(
        [this, slot](const PageCompletion& page) { window_->PageLeft(slot, page); });
  }
}

// The run goes first: nothing it holds may reach a browser that is gone.
PageSlots::~PageSlots() {
  alarm_->Stop();
  countdown_alarm_->Stop();
  for (WebBrowser* web : webs_) {
    web->SetRequestLeftHandler(nullptr);
    web->SetNavigationGate(nullptr);
  }
  window_.reset();
}

Gtk::Widget& PageSlots::shown() { return webs_[shown_]->widget(); }

void PageSlots::SetProxy(const ProxyAddress& proxy) {
  for (WebBrowser* web : webs_) web->SetProxy(proxy);
}

void PageSlots::End() {
  alarm_->Stop();
  countdown_alarm_->Stop();
  window_->End();
}

// Transparent, a view is still on screen for its page; taking no input, it leaves clicks and the
// pointer to the view shown.
void PageSlots::ShowSlot(std::size_t slot) {
  shown_ = slot;
  for (std::size_t i = 0; i < webs_.size(); ++i) {
    webs_[i]->widget().set_opacity(i == slot ? 1 : 0);
    webs_[i]->widget().set_can_target(i == slot);
    webs_[i]->widget().set_can_focus(i == slot);
  }
}

}  // namespace tav
