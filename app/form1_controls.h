#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>

#include <string>

#include "app/fixed_label.h"
#include "app/step_timer.h"
#include "platform/glib_event_processing.h"
#include "run/controls.h"

namespace tav {

// The window's controls that the run sees, under their names in the window.
struct Form1ControlWidgets {
  Gtk::Entry& Text1;         // the site entry box
  bool& hint_shown;          // Text1 still shows its hint as its text
  Gtk::CheckButton& Check1;  // Extra Slow
  Gtk::CheckButton& Check2;  // Multi Site
  FixedLabel& Label7;        // Check2's caption
  FixedLabel& Label2;        // the countdown
  FixedLabel& Label3;        // the status line
  FixedLabel& Label5;        // the total of back links
  StepTimer& Timer1;
  GlibEventProcessing& events;
};

// The one place where the run's view of the window meets the window's own controls: the site entry box
// is Text1, the options Check1 and Check2 with Check2's caption Label7, the countdown Label2, the status
// line Label3, the total of back links Label5 and the step timer Timer1. Lives inside its window.
class Form1Controls final : public Controls {
 public:
  explicit Form1Controls(Form1ControlWidgets widgets) : w_(widgets) {}

  std::string SiteText() override;
  void SetSiteText(const std::string& text) override;
  void SetSiteTextVisible(bool visible) override;
  bool ExtraSlowTicked() override;
  bool MultiSiteTicked() override;
  void SetMultiSiteVisible(bool visible) override;
  void SetMultiSiteLabelVisible(bool visible) override;
  void ShowCountdown(const std::string& caption) override;
  void ShowStatus(const std::string& caption) override;
  void ShowBacklinkTotal(const std::string& caption) override;
  void ArmStepTimer(bool armed) override;

 private:
  Form1ControlWidgets w_;
};

}  // namespace tav
