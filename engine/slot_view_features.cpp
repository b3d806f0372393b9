#include "engine/slot_view_features.h"

#include <webkit/webkit.h>

#include <string_view>

#include "engine/engine_features.h"

namespace tav {
namespace {

constexpr std::string_view kFeaturesOff[] = {"HiddenPageDOMTimerThrottling", "ResourceLoadScheduling",
                                             "ProcessSwapOnCrossSiteNavigation"};

}  // namespace

std::vector<std::string> UseSlotViewFeatures(WebBrowser& browser) {
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(browser.widget().gobj()));
  std::vector<std::string> missing = TurnFeaturesOff(settings, kFeaturesOff);
  // Composited drawing gives each web process a drawing context of its own, about 70 MB more a
  // process once its page has been drawn; drawn in software, a page loads and runs just as before
  // (WebGL included).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return missing;
}

}  // namespace tav
