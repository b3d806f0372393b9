// The built program where the web process sandbox cannot start (no new namespaces, as in a container
// whose profile forbids them): it stops at start, before its first page, with the start-up error that
// names the cause and the way out, instead of being ended by the engine without a word. Where the user
// has turned the sandbox off with the engine's variable, that is their choice and the run goes on.

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

constexpr char kCaption[] = "SEO Back link generator TAV ver 1.02";
constexpr char kCause[] =
    "tav: The web page sandbox cannot start here (bwrap: Creating new namespace failed: Operation not "
    "permitted).";

struct SandboxCase {
  const char* name;
  bool exit_when_done;
  bool sandbox_off_by_user;
};

void PrintTo(const SandboxCase& row, std::ostream* os) { *os << row.name; }

class SandboxStartTest : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxStartTest, StopsAtStartNamingTheCauseAndTheWayOut) {
  const SandboxCase& row = GetParam();
  LoopbackServer server;
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({server.Url("/page/only?")}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  std::vector<std::string> argv = {WITHOUT_NAMESPACES, TAV_FASTCLOCK};
  if (row.exit_when_done) {
    for (const char* argument : {"--site", "sandbox.test", "--start", "--exit-when-done"})
      argv.push_back(argument);
  }
  std::map<std::string, std::string> environment = {{"TAV_TEST_CLOCK_SPEED", "10"}};
  if (row.sandbox_off_by_user) environment["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
  std::vector<std::string> unset;
  if (!row.sandbox_off_by_user) unset.push_back("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  SpawnedProgram tav(argv, folder.path().string(), environment, unset);
  ASSERT_EQ(tav.start_error(), "");

  if (row.sandbox_off_by_user) {
    ASSERT_TRUE(tav.Ended(40)) << "the run did not end by itself";
    EXPECT_EQ(tav.status(), 0) << tav.Errors();
    EXPECT_TRUE(server.Received("/page/only?sandbox.test"));
    EXPECT_EQ(tav.Errors(1).find("sandbox cannot start"), std::string::npos);
    return;
  }
  if (!row.exit_when_done) {
    const std::string dialog = FindWindow("TAV cannot start", 20);
    ASSERT_NE(dialog, "") << tav.Errors();
    EXPECT_EQ(FindWindow(kCaption, 0.1), "") << "the window appeared";
    RunCommand({"xdotool", "key", "--window", dialog, "Return"});
  }
  ASSERT_TRUE(tav.Ended(20)) << "the program did not end";
  EXPECT_EQ(tav.end_signal(), 0) << "ended by a signal";
  EXPECT_EQ(tav.status(), 1);
  const std::string errors = tav.Errors(1);
  EXPECT_NE(errors.find(kCause), std::string::npos) << errors;
  EXPECT_NE(errors.find("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"), std::string::npos) << errors;
  EXPECT_TRUE(server.Requests().empty()) << "a page was asked for";
}

INSTANTIATE_TEST_SUITE_P(Starts, SandboxStartTest,
                         ::testing::Values(SandboxCase{"WithTheWindow", false, false},
                                           SandboxCase{"ExitWhenDone", true, false},
                                           SandboxCase{"SandboxTurnedOffByTheUser", true, true}),
                         [](const ::testing::TestParamInfo<SandboxCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace tav::testing
