#include "app/window_run.h"

#include <utility>

#include "app/page_slots.h"
#include "engine/one_page_view_features.h"
#include "run/generation_run.h"
#include "run/process_renewing_browser.h"

namespace tav {

WindowRun MakeWindowRun(const WindowRunParts& parts, RunChoice choice) {
  if (choice.slots <= 1) {
    if (choice.proxy) parts.browser.SetProxy(*choice.proxy);
    WebBrowser& browser = parts.browser;
    UseOnePageViewFeatures(browser);
    auto renewing = std::make_unique<ProcessRenewingBrowser>(browser);
    auto run = std::make_unique<GenerationRun>(parts.state, parts.controls, *renewing, parts.clock,
                                               parts.events, std::move(choice.settings));
    return {std::move(renewing), std::move(run), &browser.widget(),
            [&browser]() -> Gtk::Widget& { return browser.widget(); }};
  }
  auto slots = std::make_unique<PageSlots>(choice.slots, parts.browser, parts.state, parts.controls,
                                           parts.clock, choice.clock_speed, std::move(choice.settings));
  if (choice.proxy) slots->SetProxy(*choice.proxy);
  PageSlots& shown = *slots;
  Gtk::Widget* pane = &slots->widget();
  return {nullptr, std::move(slots), pane, [&shown]() -> Gtk::Widget& { return shown.shown(); }};
}

}  // namespace tav
