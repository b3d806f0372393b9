#pragma once

#include "run/controls.h"
#include "run/run_state.h"

namespace tav {

// The commands of the window that are not part of a run: the two options and the entry hint. Each
// changes a value that the run reads later, or controls of the window; none starts or moves a run.
class WindowCommands {
 public:
  WindowCommands(RunState& state, Controls& controls);

  // Extra Slow changed: the next wait lasts an hour while it is ticked, 20 seconds otherwise.
  void ExtraSlowToggled();

  // Multi Site changed. Ticking it is one way: the entry box is emptied and hidden, and the option box
  // with its caption is hidden for good.
  void MultiSiteToggled();

  // Click into the entry box: the first one empties it, whatever it holds; later ones do nothing.
  void SiteTextClicked();

 private:
  RunState& state_;
  Controls& controls_;
};

}  // namespace tav
