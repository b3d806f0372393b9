// A slot's browser whose web process is renewed every ten requests, over a fake browser.
#include "run/process_renewing_browser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fake_window.h"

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

}  // namespace
}  // namespace tav
