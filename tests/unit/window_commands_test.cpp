#include "run/window_commands.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace tav {
namespace {

class WindowCommandsTest : public ::testing::Test {
 protected:
  testing::FakeLoop loop;
  testing::FakeControls controls{loop};
  RunState state;
  WindowCommands commands{state, controls};
};

TEST_F(WindowCommandsTest, ExtraSlowSetsTheWaitFromTheBoxState) {
  controls.check1 = true;
  commands.Check1Click();
  EXPECT_EQ(state.TimeoutSeconds, 3600);
  controls.check1 = false;
  commands.Check1Click();
  EXPECT_EQ(state.TimeoutSeconds, 20);
}

TEST_F(WindowCommandsTest, TickingMultiSiteEmptiesAndHidesTheBoxAndTheOption) {
  controls.text1 = "typed.test";
  controls.check2 = true;
  commands.Check2Click();
  EXPECT_EQ(controls.text1, "");
  EXPECT_FALSE(controls.text1_visible);
  EXPECT_FALSE(controls.check2_visible);
  EXPECT_FALSE(controls.label7_visible);
  EXPECT_FALSE(state.HintCleared) << "the hint flag is not touched";
}

TEST_F(WindowCommandsTest, UntickingMultiSiteChangesNothing) {
  controls.text1 = "typed.test";
  controls.check2 = false;
  commands.Check2Click();
  EXPECT_EQ(controls.text1, "typed.test");
  EXPECT_TRUE(controls.text1_visible);
  EXPECT_TRUE(controls.check2_visible);
}

TEST_F(WindowCommandsTest, OnlyTheFirstClickIntoTheBoxEmptiesIt) {
  controls.text1 = "typedВводить без http://";
  commands.Text1Click();
  EXPECT_EQ(controls.text1, "");
  EXPECT_TRUE(state.HintCleared);
  controls.text1 = "http://a.test/target";
  commands.Text1Click();
  EXPECT_EQ(controls.text1, "http://a.test/target");
}

}  // namespace
}  // namespace tav
