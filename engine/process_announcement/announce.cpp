// Loaded by the engine into each web process of the program. It tells every view that gets a page
// in this process which process it is: the pid namespace the sandbox gave it, as its /proc names it
// ("pid:[4026532..]"), its pid there, which is the pid the program sees only when there is no sandbox,
// and the time it started (in clock ticks after the boot, the same inside and out), for where the
// program may not read the namespaces of its web processes. Nothing else: the page is never read.

#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr const char* kMessage = "tav-web-process";

std::string PidNamespace() {
  char link[PATH_MAX];
  const ssize_t length = readlink("/proc/self/ns/pid", link, sizeof link);
  return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : "";
}

// Field 22 of the process's stat line, the first 20 after its command; 0 where it cannot be read.
guint64 StartTime() {
  gchar* stat = nullptr;
  if (!g_file_get_contents("/proc/self/stat", &stat, nullptr, nullptr)) return 0;
  std::istringstream fields(std::strrchr(stat, ')') != nullptr ? std::strrchr(stat, ')') + 1 : "");
  g_free(stat);
  std::string field;
  for (int n = 3; n < 22 && fields >> field; ++n) {
  }
  guint64 start = 0;
  return fields >> start ? start : 0;
}

void OnPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  GVariant* parameters =
      g_variant_new("(sxt)", PidNamespace().c_str(), static_cast<gint64>(getpid()), StartTime());
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessage, parameters), nullptr, nullptr,
                                       nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
