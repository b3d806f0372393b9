#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/glib_holders.h"
#include "tracking/request_tracker.h"

namespace tav {

// The link check of a loaded page: the script of engine/link_check.js, run in a script world of its
// own that the page's scripts cannot reach, and its answer read back. It only reads the page. While
// the page is shown, the script posts each better answer to the message handler kMessageHandler of
// that world (no script of the page can post to it); the bridge connects its signal. A frame from
// another origin cannot be read from the page: for a checked request the same script runs in every
// frame but the main one, and posts its answers with the frame's address. Such a frame asks the
// handler kHeaderHandler of that world, as its document starts, for the X-Robots-Tag header of the
// frame's own response, which the bridge hands over with FrameResponded, so that the header counts for
// the frame's links as the page's counts for the page's, whatever the frame's script later does to its
// address.
class LinkCheck {
 public:
  static constexpr const char* kMessageHandler = "tavFinding";
  static constexpr const char* kHeaderHandler = "tavFrameHeader";

  // A message the script posted: the number it carries, its answer, and the address of the frame
  // that posted it ("" for the page's own check).
  struct Message {
    unsigned request = 0;
    LinkAnswer answer;
    std::string frame;
  };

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

  // From the next load on, every frame but the main one is checked for `site` as its document has
  // been parsed, and watched; its messages carry `watch`. An empty site checks no frame. Call it for
  // every request, before its load: the script stays on the view until the next call.
  void CheckFrames(const std::string& site, unsigned watch);

  // A frame's document came with the X-Robots-Tag header `robots_header` ("" for none) from
  // `address`, its address after redirects. Kept until the next CheckFrames.
  void FrameResponded(const std::string& address, const std::string& robots_header);

  // A frame asked with its document's address as the document started: the reply is the header its
  // response came with, or "" for a frame that had none, or none of this request (an srcdoc or
  // about:blank frame).
  void AnswerHeader(JSCValue* address, WebKitScriptMessageReply* reply) const;

  // A message the script posted; nothing when it is not of that form.
  static std::optional<Message> ReadMessage(JSCValue* message);

 private:
  static void OnAnswered(GObject* view, GAsyncResult* result, gpointer data);
  void RemoveFrameCheck();

  WebKitWebView* view_;
  std::function<void(unsigned, LinkAnswer)> on_answer_;
  CancelOnDestroy checks_;
  // On the view's content manager while set: the frame's question as its document starts, and its check.
  WebKitUserScript* frame_start_ = nullptr;
  WebKitUserScript* frame_check_ = nullptr;
  // The X-Robots-Tag headers of the frames' documents of this request, by address without fragment.
  std::map<std::string, std::string> frame_headers_;
};

}  // namespace tav
