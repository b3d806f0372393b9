/*
 * Passes the run's reads and writes on to the window's widgets. The one state it shares with the
 * window beyond them is whether the entry box still shows its hint, so that the hint's text is
 * never taken for a site.
 */
#include "app/form1_controls.h"

#include "app/form1.h"

namespace tav {

std::string Form1Controls::SiteText() {
  return form_.hint_shown_ ? std::string() : std::string(form_.Text1.get_text());
}

void Form1Controls::SetSiteText(const std::string& text) {
  // Cleared before the text changes, so that a handler of that change already finds real content
  // in the box.
  form_.hint_shown_ = false;
  form_.Text1.set_text(text);
}

void Form1Controls::SetSiteTextVisible(bool visible) { form_.Text1.set_visible(visible); }
bool Form1Controls::ExtraSlowTicked() { return form_.Check1.get_active(); }
bool Form1Controls::MultiSiteTicked() { return form_.Check2.get_active(); }
void Form1Controls::SetMultiSiteVisible(bool visible) { form_.Check2.set_visible(visible); }
void Form1Controls::SetMultiSiteLabelVisible(bool visible) { form_.Label7.set_visible(visible); }
void Form1Controls::ShowCountdown(const std::string& caption) { form_.Label2.SetCaption(caption); }
void Form1Controls::ShowStatus(const std::string& caption) { form_.Label3.SetCaption(caption); }
void Form1Controls::ShowBacklinkTotal(const std::string& caption) { form_.Label5.SetCaption(caption); }

// Once the program is ending, nothing may start another step.
void Form1Controls::ArmStepTimer(bool armed) { form_.Timer1.SetArmed(armed && !form_.events_.ending()); }

}  // namespace tav
