#include "process/quiet_environment.h"

#include <glib.h>

#include <string>

#include "process/private_folder.h"
#include "process/session_bus_probe.h"

namespace tav {
namespace {

constexpr char kRegistryName[] = "gstreamer-registry.bin";
constexpr char kSystemTemporary[] = "/tmp";

// XDG_RUNTIME_DIR is private to the user and usually in memory. GLib's g_get_user_runtime_dir() falls
// back to ~/.cache when it is unset, which is exactly where nothing may go; "" then.
std::string UsableRuntimeFolder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return runtime;
  }
  return "";
}

// Without a session bus, the window's accessibility (GTK) and each web process's (WebKit asks its web
// processes to connect to the accessibility bus through the sandbox) fail with a warning, and a
// DBUS_SESSION_BUS_ADDRESS that leads nowhere makes the sandbox start a bus proxy that warns at every
// connection of every web process. A bus that does not answer within two seconds is as good as none.
constexpr double kBusAnswerSeconds = 2;

void QuietWithoutSessionBus() {
  if (SessionBusAnswers(kBusAnswerSeconds)) return;
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("GTK_A11Y", "none", FALSE);
  g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);  // an empty address: the web process does not connect
}

}  // namespace

void SetQuietEnvironment() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  const std::string runtime = UsableRuntimeFolder();
  const std::string temporary = g_get_tmp_dir();
  if (!runtime.empty()) {
    RemoveFoldersOfEndedPrograms({runtime, temporary});
  } else {
    RemoveFoldersOfEndedPrograms({temporary});
  }
  std::string folder = MakePrivateFolder(runtime.empty() ? temporary : runtime, runtime);
  // GLib takes TMPDIR as it stands, even when it names no folder that can be written; /tmp then.
  if (folder.empty() && runtime.empty() && temporary != kSystemTemporary) {
    RemoveFoldersOfEndedPrograms({kSystemTemporary});
    folder = MakePrivateFolder(kSystemTemporary, runtime);
  }
  if (!folder.empty()) {
    if (runtime.empty()) g_setenv("XDG_RUNTIME_DIR", folder.c_str(), TRUE);
    // Not /dev/null: the web process crashes at start when the registry cannot be a real file.
    g_setenv("GST_REGISTRY", (folder + "/" + kRegistryName).c_str(), TRUE);
  }
  QuietWithoutSessionBus();
}

}  // namespace tav
