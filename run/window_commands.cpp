#include "run/window_commands.h"

#include "timing/waits.h"

namespace tav {

WindowCommands::WindowCommands(RunState& state, Controls& controls) : state_(state), controls_(controls) {}

void WindowCommands::ExtraSlowToggled() {
  state_.TimeoutSeconds = controls_.ExtraSlowTicked() ? kExtraSlowWait : kNormalWait;
}

void WindowCommands::MultiSiteToggled() {
  if (!controls_.MultiSiteTicked()) return;
  controls_.SetSiteText("");
  controls_.SetSiteTextVisible(false);
  controls_.SetMultiSiteVisible(false);
  controls_.SetMultiSiteLabelVisible(false);
}

void WindowCommands::SiteTextClicked() {
  if (state_.HintCleared) return;
  controls_.SetSiteText("");
  state_.HintCleared = true;
}

}  // namespace tav
