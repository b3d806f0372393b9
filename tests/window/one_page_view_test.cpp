// The view of the one-page run: drawn in software where the machine has no graphics processor, and
// one web process for the pages of every host it is sent to.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/one_page_view_features.h"
#include "process/renderer_choice.h"
#include "tests/gui/loopback_server.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

WebKitSettings* SettingsOf(WebBrowser& browser) {
  return webkit_web_view_get_settings(WEBKIT_WEB_VIEW(browser.widget().gobj()));
}

bool FeatureEnabled(WebKitSettings* settings, const std::string& name) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool enabled = true;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (name == webkit_feature_get_identifier(feature))
      enabled = webkit_settings_get_feature_enabled(settings, feature) != FALSE;
  }
  webkit_feature_list_unref(features);
  return enabled;
}

class OnePageViewTest : public WindowTest {
 protected:
  LoopbackServer server{LoopbackServer::Tls::kNone, LoopbackServer::Hosts::kTwo};
};

// The machine's own devices decide, as the program's do.
TEST_F(OnePageViewTest, TheWindowsViewDrawsInSoftwareWithoutAGraphicsProcessorAndSwapsNoProcess) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  WebKitSettings* settings = SettingsOf(form().WebBrowser1);
  const WebKitHardwareAccelerationPolicy policy = webkit_settings_get_hardware_acceleration_policy(settings);
  if (HasGraphicsDevice("/dev")) {
    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
        << "a graphics processor is there to draw with";
  } else {
    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << "no graphics processor here";
  }
  EXPECT_FALSE(FeatureEnabled(settings, "ProcessSwapOnCrossSiteNavigation"));
}

TEST_F(OnePageViewTest, ADeviceFolderWithARenderNodeKeepsTheEnginesDrawing) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  const std::filesystem::path devices = folder.path() / "dev";
  std::filesystem::create_directories(devices / "dri");
  WebBrowser without;
  const WebKitHardwareAccelerationPolicy engines_own =
      webkit_settings_get_hardware_acceleration_policy(SettingsOf(without));
  EXPECT_TRUE(UseOnePageViewFeatures(without, devices).empty());
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(SettingsOf(without)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
      << "an empty dri folder holds no graphics processor";

  std::ofstream(devices / "dri" / "renderD128").put('\n');
  WebBrowser with;
  UseOnePageViewFeatures(with, devices);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(SettingsOf(with)), engines_own);
}

// Three pages on two hosts, then the end page on the first: one web process throughout, where the
// engine would start one for each new host.
TEST_F(OnePageViewTest, OneWebProcessServesThePagesOfEveryHost) {
  Open({server.Url("/page/a?"), server.SecondHostUrl("/page/b?"), server.Url("/page/c?")}, {"one"},
       server.Url("/end"));
  std::set<pid_t> seen;
  const Observer observer(
      [&seen] {
        for (pid_t pid : WebProcessesOfThisProcess()) seen.insert(pid);
      },
      20);
  form().Text1.set_text("site.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([this] { return server.Received("/end"); }, 30));
  RunFor(0.2);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/page/a?site.test", "/page/b?site.test",
                                                         "/page/c?site.test", "/end"}));
  EXPECT_EQ(seen.size(), 1u) << "web processes seen: " << seen.size();
}

}  // namespace
}  // namespace tav::testing
