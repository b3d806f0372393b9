#include "engine/view_process.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/web_process_time.h"
#include "platform/glib_holders.h"

namespace tav {
namespace {

std::string PidNamespaceOf(const std::string& pid) {
  char link[PATH_MAX];
  const ssize_t length = readlink(("/proc/" + pid + "/ns/pid").c_str(), link, sizeof link);
  return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : "";
}

}  // namespace

// The installed folder, named from the program's own folder, where it is there; else the build tree's.
std::string ViewProcess::ExtensionsFolder() {
  const GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
  if (program) {
    const GCharPtr folder(g_path_get_dirname(program.get()));
    std::string installed = std::string(folder.get()) + "/" + TAV_INSTALLED_WEB_PROCESS_EXTENSIONS;
    if (g_file_test(installed.c_str(), G_FILE_TEST_IS_DIR)) return installed;
  }
  return TAV_WEB_PROCESS_EXTENSIONS;
}

bool ViewProcess::Offer(WebKitUserMessage* message) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sxt)"))) return true;
  const gchar* pid_namespace = nullptr;
  gint64 inner_pid = 0;
  guint64 start = 0;
  g_variant_get(parameters, "(&sxt)", &pid_namespace, &inner_pid, &start);
  pid_namespace_ = pid_namespace;
  inner_pid_ = inner_pid;
  start_ = start;
  pid_ = 0;
  return true;
}

// Without a sandbox the process shares this program's pid namespace, and its own pid is the one here.
// Where the namespaces of the web processes cannot be read, the one process that started at the same
// clock tick is it; two that started at the same tick cannot be told apart.
int ViewProcess::Find() const {
  if (pid_namespace_.empty()) return 0;
  if (pid_namespace_ == PidNamespaceOf("self")) return static_cast<int>(inner_pid_);
  int same_start = 0;
  int started_then = 0;
  for (const WebProcessTime& process : WebProcessesBelowThisProgram()) {
    const std::string pid_namespace = PidNamespaceOf(std::to_string(process.pid));
    if (pid_namespace == pid_namespace_) return process.pid;
    if (pid_namespace.empty() && start_ != 0 && process.start == start_) {
      same_start = process.pid;
      ++started_then;
    }
  }
  return started_then == 1 ? same_start : 0;
}

int ViewProcess::Pid() {
  if (pid_ == 0) pid_ = Find();
  return pid_;
}

ViewProcess::Sample ViewProcess::ProcessorTime() {
  if (pid_ == 0) pid_ = Find();
  if (pid_ != 0) {
    const double seconds = WebProcessProcessorSeconds(pid_);
    if (seconds >= 0) return {pid_, seconds};
    pid_ = 0;
  }
  return {0, WebProcessesProcessorSeconds()};
}

}  // namespace tav
