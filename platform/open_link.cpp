#include "platform/open_link.h"

#include <giomm/appinfo.h>

namespace tav {

void OpenLink(const std::string& address) {
  // GIO hands the address to the default handler of its scheme as one argument; no shell is involved.
  // On a desktop without a handler the launch fails (G_IO_ERROR_NOT_SUPPORTED), which is ignored like
  // every other outcome.
  Gio::AppInfo::launch_default_for_uri_async(address, [](Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      Gio::AppInfo::launch_default_for_uri_finish(result);
    } catch (const Glib::Error&) {
    }
  });
}

}  // namespace tav
