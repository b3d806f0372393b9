#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>

#include "engine/web_browser.h"
#include "options/proxy_address.h"
#include "platform/glib_event_processing.h"
#include "run/clock.h"
#include "run/controls.h"
#include "run/run.h"
#include "run/run_state.h"

namespace tav {

// Which run the window holds and what it is given, decided once, before the intro page.
struct RunChoice {
  int slots = 1;                      // pages in flight at once (--parallel); 1 is the one-page run
  double clock_speed = 1.0;           // the speed of the run's clock
  std::optional<ProxyAddress> proxy;  // every request of every browser goes through it
  RunSettings settings;
};

// What the window lends its run; all of it outlives the run.
struct WindowRunParts {
  RunState& state;
  Controls& controls;
  WebBrowser& browser;  // the window's own, in the pane's place
  Clock& clock;
  GlibEventProcessing& events;
};

// The run the window holds, with what stands in the pane's place.
struct WindowRun {
  // The window's browser as the one-page run uses it (its web process renewed every few pages, as a
  // slot's is); it outlives the run.
  std::unique_ptr<Browser> renewing;
  std::unique_ptr<Run> run;
  Gtk::Widget* pane = nullptr;               // the window's browser, or the stack of the slots' views
  std::function<Gtk::Widget&()> shown_view;  // the view the pane shows now
};

// The one-page run (GenerationRun) on the window's browser, which then keeps its web process from
// host to host and draws in software where there is no graphics processor, as a slot's does; or,
// with more than one slot, the run in slots (PageSlots) on it and browsers beside it.
WindowRun MakeWindowRun(const WindowRunParts& parts, RunChoice choice);

}  // namespace tav
