#pragma once

#include <cstdint>
#include <string>

#include "timing/waits.h"
#include "user_files/line_list.h"

namespace tav {

// Every value of a run that outlives one event of the window. The window owns one for the life of the
// program; the run logic and the window commands read and write it. Nothing of it is ever saved.
//
// The fixed pieces of the two built-in pages never change, so they live as constants beside the page
// builders instead of being copied in here.
struct RunState {
  LineList WebList;   // the lines of "web.txt"
  LineList SiteList;  // the lines of "site.txt"

  // Non-empty only inside a generation step, between forming the target and the wait.
  std::string CurrentPrefix;
  std::string CurrentSite;
  std::string CurrentTarget;

  std::int64_t WebIndex = 0;
  std::int64_t SiteIndex = 0;

  bool Started = false;   // Start was pressed once; completions before that are ignored
  bool Finished = false;  // the run passed its last entry; completions no longer arm the timer
  bool HintCleared = false;

  std::int64_t BacklinkCount = 0;  // steps whose request was made
  std::int64_t TimeoutSeconds = kNormalWait;

  std::string IntroPage;
  std::string FinishPage;
};

}  // namespace tav
