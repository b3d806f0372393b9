#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/glib_holders.h"
#include "platform/request_tracker.h"

namespace tav {

// The link check of a loaded page: the script of platform/link_check.js, run in a script world of its
// own that the page's scripts cannot reach, and its answer read back. It only reads the page.
class LinkCheck {
 public:
  // `on_answer` gets each answer with the number of the request it was started for. An answer that
  // could not be read (the script failed, the web process ended) finds nothing: kNotChecked.
  LinkCheck(WebKitWebView* view, std::function<void(unsigned request, LinkAnswer answer)> on_answer);
  LinkCheck(const LinkCheck&) = delete;
  LinkCheck& operator=(const LinkCheck&) = delete;

  // Looks in the page shown for a link to `site`. No answer comes once the LinkCheck is gone.
  void Start(const std::string& site, unsigned request);

 private:
  static void OnAnswered(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_;
  std::function<void(unsigned, LinkAnswer)> on_answer_;
  CancelOnDestroy checks_;
};

}  // namespace tav
