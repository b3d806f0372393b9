#include "platform/quiet_environment.h"

#include <glib.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tav {
namespace {

constexpr char kRegistryName[] = "gstreamer-registry.bin";

// The private folder of this process; filled once, removed by RemovePrivateFolder at exit.
std::string& PrivateFolder() {
  static std::string folder;
  return folder;
}

// GStreamer writes the registry through a temporary file of its own beside it, so every file goes.
// (The folder's name is constructed before this handler is registered, so it is still alive here.)
void RemovePrivateFolder() {
  const std::string& folder = PrivateFolder();
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// XDG_RUNTIME_DIR is private to the user and usually in memory. GLib's g_get_user_runtime_dir() falls
// back to ~/.cache when it is unset, which is exactly where nothing may go, so that case uses the
// temporary folder instead.
std::string TemporaryParent() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return runtime;
  }
  return g_get_tmp_dir();
}

}  // namespace

void SetQuietEnvironment() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  if (!PrivateFolder().empty()) return;
  std::string pattern = TemporaryParent() + "/tav-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;  // then GStreamer keeps its default registry
  PrivateFolder() = pattern;
  std::atexit(RemovePrivateFolder);
  // Not /dev/null: the web process crashes at start when the registry cannot be a real file.
  g_setenv("GST_REGISTRY", (pattern + "/" + kRegistryName).c_str(), TRUE);
}

}  // namespace tav
