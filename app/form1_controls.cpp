#include "app/form1_controls.h"

namespace tav {

std::string Form1Controls::SiteText() {
  return w_.hint_shown ? std::string() : std::string(w_.Text1.get_text());
}

void Form1Controls::SetSiteText(const std::string& text) {
  w_.hint_shown = false;
  w_.Text1.set_text(text);
}

void Form1Controls::SetSiteTextVisible(bool visible) { w_.Text1.set_visible(visible); }
bool Form1Controls::ExtraSlowTicked() { return w_.Check1.get_active(); }
bool Form1Controls::MultiSiteTicked() { return w_.Check2.get_active(); }
void Form1Controls::SetMultiSiteVisible(bool visible) { w_.Check2.set_visible(visible); }
void Form1Controls::SetMultiSiteLabelVisible(bool visible) { w_.Label7.set_visible(visible); }
void Form1Controls::ShowCountdown(const std::string& caption) { w_.Label2.SetCaption(caption); }
void Form1Controls::ShowStatus(const std::string& caption) { w_.Label3.SetCaption(caption); }
void Form1Controls::ShowBacklinkTotal(const std::string& caption) { w_.Label5.SetCaption(caption); }

// Once the program is ending, nothing may start another step.
void Form1Controls::ArmStepTimer(bool armed) { w_.Timer1.SetArmed(armed && !w_.events.ending()); }

}  // namespace tav
