#include "process/renderer_choice.h"

#include <glib.h>

#include <string>
#include <system_error>

namespace tav {

bool HasGraphicsDevice(const std::filesystem::path& device_folder) {
  std::error_code error;
  if (std::filesystem::exists(device_folder / "nvidiactl", error)) return true;
  for (std::filesystem::directory_iterator it(device_folder / "dri", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

void ChooseRenderer(const std::filesystem::path& device_folder) {
  const char* chosen = g_getenv("GSK_RENDERER");
  if (chosen != nullptr && *chosen != '\0') return;
  if (!HasGraphicsDevice(device_folder)) g_setenv("GSK_RENDERER", "cairo", TRUE);
}

}  // namespace tav
