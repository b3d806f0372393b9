#include "process/quiet_environment.h"

#include <glib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "process/private_folder.h"
#include "process/session_bus_probe.h"

namespace tav {
namespace {

constexpr char kRegistryName[] = "gstreamer-registry.bin";
constexpr char kSystemTemporary[] = "/tmp";
// Room for the sandbox's files of a run's web processes, with some to spare.
constexpr unsigned long long kLeastFreeBytes = 1 << 20;
constexpr unsigned long long kLeastFreeFiles = 64;

// Why the runtime folder cannot take the sandbox's files, or "" when it can. The engine's web
// processes would end the program at their start in a folder they cannot write in, and fail every
// page on a full file system, their sandbox's helpers left running.
std::string RuntimeFolderProblem(const char* runtime) {
  if (::access(runtime, W_OK | X_OK) != 0) return "you may not write in it";
  struct statvfs space {};
  if (::statvfs(runtime, &space) == 0 &&
      (static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < kLeastFreeBytes ||
       (space.f_files != 0 && space.f_favail < kLeastFreeFiles))) {
    return "its file system is full";
  }
  return "";
}

// XDG_RUNTIME_DIR is private to the user and usually in memory. GLib's g_get_user_runtime_dir() falls
// back to ~/.cache when it is unset, which is exactly where nothing may go; "" then, and also when the
// folder cannot be used, which one line says.
std::string UsableRuntimeFolder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || !g_path_is_absolute(runtime) || !g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return "";
  }
  const std::string problem = RuntimeFolderProblem(runtime);
  if (problem.empty()) return runtime;
  std::cerr << "tav: the runtime folder " << runtime << " (XDG_RUNTIME_DIR) cannot be used: " << problem
            << "; the temporary folder is used instead\n";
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

// Pages play their sound into a sink that plays to no device, which GStreamer's automatic choice takes
// before any other: nobody listens to a run, and a machine without a sound card would otherwise have
// every page with sound probe ALSA, OpenAL and the sound servers in turn, and warn at each. A page sees
// its media play as on a machine with a sound card. A ranking the user has set is left alone.
constexpr char kNoSoundDevice[] =
    "fakeaudiosink:MAX,alsasink:NONE,pulsesink:NONE,pipewiresink:NONE,openalsink:NONE,jackaudiosink:NONE,"
    "oss4sink:NONE,osssink:NONE";

}  // namespace

void SetQuietEnvironment() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  g_setenv("GST_PLUGIN_FEATURE_RANK", kNoSoundDevice, FALSE);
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
