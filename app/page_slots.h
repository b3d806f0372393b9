#pragma once

#include <gtkmm/overlay.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/glib_step_alarm.h"
#include "engine/web_browser.h"
#include "run/controls.h"
#include "run/host_ledger.h"
#include "run/run.h"
#include "run/run_state.h"
#include "run/slot_pane.h"
#include "run/slot_window.h"

namespace tav {

// The browsers of a run with several pages in flight (--parallel N, N > 1) and their place in the
// window; what the window shows of the run is SlotWindow's. `first` is the window's own browser, slot
// 0; the other slots get browsers of their own on its network session and web context, each view in a
// web process of its own. The views lie on one another in the pane's place, which shows one slot's
// view at a time: the others are there at full size but drawn transparent and take no input, so that
// their pages run as a shown page does (animation frames, intersection observers, lazy images, a
// visible page), where a view hidden from the window would be held back. The steps and the countdown
// are the alarms': the window's step timer is never armed.
class PageSlots final : public Run, private SlotPane {
 public:
  PageSlots(int slots, WebBrowser& first, RunState& state, Controls& controls, Clock& clock, double speed,
            RunSettings settings);
  ~PageSlots() override;
  PageSlots(const PageSlots&) = delete;
  PageSlots& operator=(const PageSlots&) = delete;

  // The views, to be put in the pane's place.
  Gtk::Widget& widget() { return overlay_; }
  // The view shown now.
  Gtk::Widget& shown();

  // Sends every request of every slot's browser through `proxy`.
  void SetProxy(const ProxyAddress& proxy);

  // Start as the window's Start does (SlotWindow::StartClick).
  void StartClick() override { window_->StartClick(); }
  void StepTimerTick() override {}

  // The first browser's completion; the others' come from their browsers.
  void DocumentComplete(const PageCompletion& page) override { window_->DocumentComplete(0, page); }
  // The first browser's word that its watched page is left; the others' come from their browsers.
  void PageLeft(const PageCompletion& page) override { window_->PageLeft(0, page); }

  // The program ends: no alarm and no countdown any more, and every watched page is left (its row
  // written).
  void End() override;

 private:
  void ShowSlot(std::size_t slot) override;

  std::vector<WebBrowser*> webs_;  // slot by slot, the first one the window's
  std::vector<std::unique_ptr<WebBrowser>> own_;
  Gtk::Overlay overlay_;
  std::size_t shown_ = 0;
  std::unique_ptr<GlibStepAlarm> alarm_;            // the slots' steps
  std::unique_ptr<GlibStepAlarm> countdown_alarm_;  // the seconds of the countdown
  std::unique_ptr<HostLedger> ledger_;              // shared with the other runs on this machine
  std::unique_ptr<SlotWindow> window_;
};

}  // namespace tav
