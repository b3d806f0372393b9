#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/glib_holders.h"
#include "platform/request_tracker.h"

namespace tav {

// The link check of a loaded page: the script of platform/link_check.js, run in a script world of its
// own that the page's scripts cannot reach, and its answer read back. It only reads the page. While
// the page is shown, the script posts each better answer to the message handler kMessageHandler of
// that world (no script of the page can post to it); the bridge connects its signal.
class LinkCheck {
 public:
  static constexpr const char* kMessageHandler = "tavFinding";

  // `on_answer` gets each answer with the number of the request it was started for. An answer that
  // could not be read (the script failed, the web process ended) finds nothing: kNotChecked.
  LinkCheck(WebKitWebView* view, std::function<void(unsigned request, LinkAnswer answer)> on_answer);
  ~LinkCheck();
  LinkCheck(const LinkCheck&) = delete;
  LinkCheck& operator=(const LinkCheck&) = delete;

  // Looks in the page shown for a link to `site`, with the page's X-Robots-Tag header (or "").
  // `request` names the answer, `watch` the watch's messages: the script sets one watch a document,
  // for the first `watch` it is given. No answer comes once the LinkCheck is gone.
  void Start(const std::string& site, unsigned request, unsigned watch, const std::string& robots_header);

  // A message the script posted: the number of its request and its answer; nothing when it is not
  // of that form.
  static std::optional<std::pair<unsigned, LinkAnswer>> ReadMessage(JSCValue* message);

 private:
  static void OnAnswered(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_;
  std::function<void(unsigned, LinkAnswer)> on_answer_;
  CancelOnDestroy checks_;
};

}  // namespace tav
