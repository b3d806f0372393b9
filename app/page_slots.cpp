#include "app/page_slots.h"

#include <utility>

#include "platform/host_ledger_file.h"
#include "platform/slot_view_features.h"

namespace tav {

namespace {

constexpr int kPaneWidth = 729;
constexpr int kPaneHeight = 281;

}  // namespace

PageSlots::PageSlots(int slots, WebBrowser& first, RunState& state, Controls& controls, Clock& clock,
                     double speed, RunSettings settings) {
  // The first view leaves its place in the window, where the stack goes; it stays alive with its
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
    stack_.add(web->widget());
    browsers.push_back(web);
  }
  stack_.set_size_request(kPaneWidth, kPaneHeight);
  stack_.set_visible_child(first.widget());
  ledger_ = MachineHostLedger(speed);
  alarm_ = std::make_unique<GlibStepAlarm>(
      clock, speed, [this] { window_->Step(); },
      [&controls](const std::string& caption) { controls.ShowCountdown(caption); });
  window_ = std::make_unique<SlotWindow>(state, controls, static_cast<SlotPane&>(*this), browsers, clock,
                                         *alarm_, std::move(settings), ledger_.get());
  for (std::size_t slot = 0; slot < webs_.size(); ++slot) {
    webs_[slot]->SetRequestLeftHandler(
        [this, slot](const std::string& address) { window_->RequestLeft(slot, address); });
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
  for (WebBrowser* web : webs_) web->SetRequestLeftHandler(nullptr);
  window_.reset();
}

Gtk::Widget& PageSlots::shown() {
  Gtk::Widget* child = stack_.get_visible_child();
  return child != nullptr ? *child : webs_.front()->widget();
}

void PageSlots::SetProxy(const ProxyAddress& proxy) {
  for (WebBrowser* web : webs_) web->SetProxy(proxy);
}

void PageSlots::End() {
  alarm_->Stop();
  window_->End();
}

void PageSlots::ShowSlot(std::size_t slot) { stack_.set_visible_child(webs_[slot]->widget()); }

}  // namespace tav
