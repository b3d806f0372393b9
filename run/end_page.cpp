/*
 * Closes a run through one browser call, inline text or an address load.
 */
#include "run/end_page.h"

#include <cstdint>

#include "pages/builtin_pages.h"

namespace tav {

void RequestEndPage(RunState& state, Browser& browser, bool multi_site, const std::string& end_page_url) {
  if (multi_site) {
    state.FinishPage = BuildFinishPage(state.BacklinkCount, static_cast<std::int64_t>(state.WebList.size()));
    browser.NavigateInline(state.FinishPage);
  } else {
    // Throws RequestRefused to the caller unless the address is http or https.
    browser.Navigate(end_page_url);
  }
}

}  // namespace tav
