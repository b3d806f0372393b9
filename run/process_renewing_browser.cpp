#include "run/process_renewing_browser.h"

namespace tav {

void ProcessRenewingBrowser::BeforeRequest() {
  if (pages_ > 0 && pages_ % kPagesAProcess == 0) browser_.EndWebProcess();
  ++pages_;
}

void ProcessRenewingBrowser::Navigate(const std::string& address) {
  BeforeRequest();
  browser_.Navigate(address);
}

void ProcessRenewingBrowser::NavigateAndCheck(const std::string& address, const std::string& site) {
  BeforeRequest();
  browser_.NavigateAndCheck(address, site);
}

}  // namespace tav
