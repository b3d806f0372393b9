#pragma once

#include <string>

#include "run/browser.h"
#include "run/run_state.h"

namespace tav {

// Requests the page a run ends on in `browser`: in Multi Site mode the finish page, built from the
// counts of this moment into state.FinishPage; otherwise `end_page_url`.
void RequestEndPage(RunState& state, Browser& browser, bool multi_site, const std::string& end_page_url);

}  // namespace tav
