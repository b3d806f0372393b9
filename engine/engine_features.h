#pragma once

#include <webkit/webkit.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// Turns off the engine's features named in `names` on `settings`. The features are looked up by name,
// since they may change between versions of the engine; returns the names of those this engine does
// not have (then nothing is done for them).
std::vector<std::string> TurnFeaturesOff(WebKitSettings* settings, std::span<const std::string_view> names);

}  // namespace tav
