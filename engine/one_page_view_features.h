#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/web_browser.h"

namespace tav {

// Makes the view of the one-page run cost a page as little processor time as a slot's view does:
//   - ProcessSwapOnCrossSiteNavigation off: the view keeps its web process from host to host, where
//     the engine would otherwise start a new one for every new host it is sent to (and keep the old
//     one until the view goes);
//   - where `device_folder` (normally /dev) holds no graphics processor, the page is drawn in
//     software: composited drawing there is GL on Mesa's software rasteriser, which compiles its
//     shaders anew in every web process and spends more on drawing a page than on loading it. With a
//     graphics processor the engine's own choice stays.
// What the page does and how the pane shows it stay the same. Returns the names of the features this
// engine does not have (then nothing is done for them).
std::vector<std::string> UseOnePageViewFeatures(WebBrowser& browser,
                                                const std::filesystem::path& device_folder = "/dev");

}  // namespace tav
