/*
 * Changes the settings object the view already uses, first the engine features and then the
 * drawing policy; a feature the engine lacks is reported to the caller and does not keep the
 * policy from being set.
 */
#include "engine/one_page_view_features.h"

#include <webkit/webkit.h>

#include <string_view>

#include "engine/engine_features.h"
#include "process/renderer_choice.h"

namespace tav {
namespace {

constexpr std::string_view kFeaturesOff[] = {"ProcessSwapOnCrossSiteNavigation"};

}  // namespace

std::vector<std::string> UseOnePageViewFeatures(WebBrowser& browser,
                                                const std::filesystem::path& device_folder) {
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(browser.widget().gobj()));
  std::vector<std::string> missing = TurnFeaturesOff(settings, kFeaturesOff);
  if (!HasGraphicsDevice(device_folder)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return missing;
}

}  // namespace tav
