// A slot's browser whose web process is renewed every ten requests, over a fake browser.
#include "run/process_renewing_browser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fake_window.h"
#include "run/memory_bounds.h"

namespace tav {
namespace {

using testing::FakeBrowser;
using testing::FakeLoop;

// Requests of addresses count whether they are checked or not; the program's own inline pages do not,
// nor do Abandon and the giving back of a shown page.
TEST(ProcessRenewingBrowser, CountsRequestsOfAddressesOnly) {
  FakeLoop loop;
  FakeBrowser fake(loop, [](const PageCompletion&) {});
  ProcessRenewingBrowser browser(fake);

  browser.NavigateInline("about:<p>intro");
  for (int i = 0; i < 10; ++i) {
    const std::string address = "http://h" + std::to_string(i) + ".test/";
    if (i % 2 == 0) {
      browser.Navigate(address);
    } else {
      browser.NavigateAndCheck(address, "s.test");
    }
    browser.Abandon("given up");
    browser.LeaveShownPage();
  }
  browser.NavigateInline("about:<p>finish");
  EXPECT_TRUE(fake.processes_ended.empty()) << "ten requests fit one process";
  browser.NavigateAndCheck("http://h10.test/", "s.test");
  EXPECT_EQ(fake.processes_ended, (std::vector<std::size_t>{12}))
      << "ended after the ten requests and the two inline pages, before the 11th request";
  EXPECT_EQ(fake.requests.size(), 13u);
  EXPECT_EQ(fake.checked_for.size(), 6u) << "a checked request is checked once";
}

// A page that leaves its process holding more than the bound gets the next request a fresh process,
// which counts its ten requests from there; a process just at the bound is kept.
TEST(ProcessRenewingBrowser, EndsAProcessThatAPageLeftHoldingTooMuch) {
  struct Case {
    const char* name;
    double kept_mb;
    std::vector<std::size_t> ended;  // the requests made before each end
  };
  const Case cases[] = {
      {"light", 80, {10}},
      {"at the bound", kWebProcessKeptMemoryMb, {10}},
      {"heavy", kWebProcessKeptMemoryMb + 1, {3, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoop loop;
    FakeBrowser fake(loop, [](const PageCompletion&) {});
    fake.memory_kept_by["http://h2.test/"] = c.kept_mb;
    ProcessRenewingBrowser browser(fake);
    for (int i = 0; i < 15; ++i) browser.Navigate("http://h" + std::to_string(i) + ".test/");
    EXPECT_EQ(fake.processes_ended, c.ended);
  }
}

}  // namespace
}  // namespace tav
