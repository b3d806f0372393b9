#include "engine/slot_view_features.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

namespace tav {
namespace {

constexpr std::string_view kFeaturesOff[] = {"HiddenPageDOMTimerThrottling", "ResourceLoadScheduling",
                                             "ProcessSwapOnCrossSiteNavigation"};

struct FeatureListUnref {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};

}  // namespace

std::vector<std::string> UseSlotViewFeatures(WebBrowser& browser) {
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(browser.widget().gobj()));
  const std::unique_ptr<WebKitFeatureList, FeatureListUnref> features(webkit_settings_get_all_features());
  std::vector<std::string_view> missing(std::begin(kFeaturesOff), std::end(kFeaturesOff));
  const gsize count = webkit_feature_list_get_length(features.get());
  for (gsize i = 0; i < count; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const std::string_view name = webkit_feature_get_identifier(feature);
    const auto found = std::find(missing.begin(), missing.end(), name);
    if (found == missing.end()) continue;
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
    missing.erase(found);
  }
  // Composited drawing gives each web process a drawing context of its own, about 70 MB more a
  // process once its page has been drawn; drawn in software, a page loads and runs just as before
  // (WebGL included).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return {missing.begin(), missing.end()};
}

}  // namespace tav
