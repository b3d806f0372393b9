#pragma once

#include <filesystem>

namespace tav {

// True when `device_folder` (normally /dev) holds a graphics processor that GL can draw with: a DRM
// render node, or the device of NVIDIA's own driver.
bool HasGraphicsDevice(const std::filesystem::path& device_folder);

// Picks GTK's cairo renderer on a machine without a graphics processor, unless GSK_RENDERER already
// names one. There GL is Mesa's software rasterizer, which redraws the whole window for every second
// of the countdown; cairo redraws only the countdown's box. With a graphics processor GTK's own choice
// stays. Must be called before the first window is shown.
void ChooseRenderer(const std::filesystem::path& device_folder = "/dev");

}  // namespace tav
