#pragma once

#include <string>
#include <vector>

#include "engine/web_browser.h"

namespace tav {

// Makes `browser`'s view load and run its page as a shown view does while it is hidden, as the views
// of a run with several pages in flight are, keeps no web process for each site it visits, and keeps
// each web process small:
//   - HiddenPageDOMTimerThrottling off: a hidden page's timers would otherwise fire a few times a
//     second at most, so a link a script adds after a delay would come late or not at all;
//   - ResourceLoadScheduling off: a hidden page would otherwise load two images at a time per host;
//   - ProcessSwapOnCrossSiteNavigation off: the engine would otherwise keep the web process of every
//     site the view has left until the view goes;
// and draws the page in software, never composited by the graphics hardware, which would cost every
// web process a drawing context of its own.
// The features are looked up by name, since they may change between versions of the engine. Returns
// the names of those this engine does not have (then nothing is done for them).
std::vector<std::string> UseSlotViewFeatures(WebBrowser& browser);

}  // namespace tav
