#include "run/process_renewing_browser.h"

#include "run/memory_bounds.h"

namespace tav {

// A fresh process counts its requests from the start.
void ProcessRenewingBrowser::BeforeRequest() {
  if ((pages_ > 0 && pages_ % kPagesAProcess == 0) ||
      browser_.WebProcessMemoryMb() > kWebProcessKeptMemoryMb) {
    browser_.EndWebProcess();
    pages_ = 0;
  }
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
