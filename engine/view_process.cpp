#include "engine/view_process.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/web_process_time.h"
#include "platform/glib_holders.h"

namespace tav {
namespace {

std::string PidNamespaceOf(const std::string& pid) {
  char link[PATH_MAX];
  const ssize_t length = readlink(("/proc/" + pid + "/ns/pid").c_str(), link, sizeof link);
  return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : "";
}

// A folder or a file that the engine may load code from: this user may read it, and no one but this
// user or root may change it (a folder beside a copy of the program in /tmp is anyone's to make).
bool MayLoadFrom(const std::string& path) {
  struct stat status {};
  if (::access(path.c_str(), R_OK) != 0 || ::stat(path.c_str(), &status) != 0) return false;
  const bool owner_trusted = status.st_uid == ::geteuid() || status.st_uid == 0;
  return owner_trusted && (status.st_mode & S_IWOTH) == 0;
}

}  // namespace

// The folders where the module may be, named from the program's own folder first, wherever the program
// lies: as installed, then as in the build tree; then the build tree the program was built in. That
// last one may be another user's, which the engine's sandbox could not enter: it would end the program
// at its first page.
std::string ViewProcess::ExtensionsFolder() {
  std::vector<std::string> folders;
  const GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
  if (program) {
    const GCharPtr folder(g_path_get_dirname(program.get()));
    for (const char* beside : {TAV_INSTALLED_WEB_PROCESS_EXTENSIONS, TAV_BUILD_TREE_WEB_PROCESS_EXTENSIONS}) {
      folders.push_back(std::string(folder.get()) + "/" + beside);
    }
  }
  folders.emplace_back(TAV_WEB_PROCESS_EXTENSIONS);
  for (const std::string& folder : folders) {
    if (MayLoadFrom(folder) && MayLoadFrom(folder + "/" + TAV_WEB_PROCESS_MODULE)) return folder;
  }
  return "";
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
