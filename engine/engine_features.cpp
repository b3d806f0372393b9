/*
 * Makes one pass over the engine's own feature list and strikes each feature it turns off from a
 * list of wanted names; what is left is the result.
 */
#include "engine/engine_features.h"

#include <algorithm>
#include <memory>

namespace tav {
namespace {

struct FeatureListUnref {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};

}  // namespace

std::vector<std::string> TurnFeaturesOff(WebKitSettings* settings, std::span<const std::string_view> names) {
  const std::unique_ptr<WebKitFeatureList, FeatureListUnref> features(webkit_settings_get_all_features());
  std::vector<std::string_view> missing(names.begin(), names.end());
  const gsize count = webkit_feature_list_get_length(features.get());
  for (gsize i = 0; i < count; ++i) {
    // The feature belongs to the list, so `features` has to outlive the loop.
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const std::string_view name = webkit_feature_get_identifier(feature);
    const auto found = std::find(missing.begin(), missing.end(), name);
    if (found == missing.end()) continue;
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
    missing.erase(found);
  }
  // Copies the views into strings, so the result does not depend on the caller's storage.
  return {missing.begin(), missing.end()};
}

}  // namespace tav
