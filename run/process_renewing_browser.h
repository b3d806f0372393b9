#pragma once

#include <string>

#include "run/browser.h"

namespace tav {

// A slot's browser as a run with several pages in flight uses it: everything goes to `browser`, and
// its web process is ended (Browser::EndWebProcess) before the request that follows every
// kPagesAProcess requests, the 11th, the 21st and so on, so that no process is kept for each site
// visited. Only requests of addresses count; the program's own inline pages do not. It is also ended
// before any request for which the process holds more than kWebProcessKeptMemoryMb of its own: what a
// heavy page took stays with its process after the page is left. A request is only made once the one
// before it has completed, so the process always ends between two pages.
class ProcessRenewingBrowser : public Browser {
 public:
  static constexpr int kPagesAProcess = 10;

  // `browser` must outlive this one.
  explicit ProcessRenewingBrowser(Browser& browser) : browser_(browser) {}

  void Navigate(const std::string& address) override;
  void NavigateAndCheck(const std::string& address, const std::string& site) override;
  void NavigateInline(const std::string& page) override { browser_.NavigateInline(page); }
  void Abandon(const std::string& reason) override { browser_.Abandon(reason); }
  void LeaveShownPage() override { browser_.LeaveShownPage(); }
  void EndWebProcess() override { browser_.EndWebProcess(); }
  double WebProcessMemoryMb() override { return browser_.WebProcessMemoryMb(); }

 private:
  void BeforeRequest();

  Browser& browser_;
  int pages_ = 0;  // requests of addresses so far
};

}  // namespace tav
