/*
 * Calls the handlers of WindowCommands directly on fake controls: each test sets the fakes'
 * fields, calls a handler that takes no argument, and reads the result from those fields or from
 * the shared RunState.
 */
#include "run/window_commands.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace tav {
namespace {

class WindowCommandsTest : public ::testing::Test {
 protected:
  // Members are built in this order, so each must stay below those passed to it: loop, then
  // controls, then commands.
  testing::FakeLoop loop;
  testing::FakeControls controls{loop};
  RunState state;
  WindowCommands commands{state, controls};
};

TEST_F(WindowCommandsTest, ExtraSlowSetsTheWaitFromTheBoxState) {
  controls.extra_slow_ticked = true;
  commands.ExtraSlowToggled();
  EXPECT_EQ(state.TimeoutSeconds, 3600);
  controls.extra_slow_ticked = false;
  commands.ExtraSlowToggled();
  EXPECT_EQ(state.TimeoutSeconds, 20);
}

TEST_F(WindowCommandsTest, TickingMultiSiteEmptiesAndHidesTheBoxAndTheOption) {
  controls.site_text = "typed.test";
  controls.multi_site_ticked = true;
  commands.MultiSiteToggled();
  EXPECT_EQ(controls.site_text, "");
  EXPECT_FALSE(controls.site_text_visible);
  EXPECT_FALSE(controls.multi_site_visible);
  EXPECT_FALSE(controls.multi_site_label_visible);
  EXPECT_FALSE(state.HintCleared) << "the hint flag is not touched";
}

TEST_F(WindowCommandsTest, UntickingMultiSiteChangesNothing) {
  controls.site_text = "typed.test";
  // No visibility is set here, so the checks below count on the fake starting out visible.
  controls.multi_site_ticked = false;
  commands.MultiSiteToggled();
  EXPECT_EQ(controls.site_text, "typed.test");
  EXPECT_TRUE(controls.site_text_visible);
  EXPECT_TRUE(controls.multi_site_visible);
}

TEST_F(WindowCommandsTest, OnlyTheFirstClickIntoTheBoxEmptiesIt) {
  controls.site_text = "typedВводить без http://";
  commands.SiteTextClicked();
  EXPECT_EQ(controls.site_text, "");
  EXPECT_TRUE(state.HintCleared);
  // HintCleared is now true, so this second click must keep the text.
  controls.site_text = "http://a.test/target";
  commands.SiteTextClicked();
  EXPECT_EQ(controls.site_text, "http://a.test/target");
}

}  // namespace
}  // namespace tav
