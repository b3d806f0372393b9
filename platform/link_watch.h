#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "run/browser.h"

namespace tav {

// The name of the script message handler through which the link check's watch posts a better answer
// (see link_check.js), registered for the check's script world only: no script of the page can post
// to it.
inline constexpr const char* kLinkWatchHandler = "tavFinding";

// Copies an answer of the link check (the object link_check.js returns or posts) into `completion`:
// the finding, the link, its rel, the note and the title. An answer of another form leaves the finding
// unchecked.
void ReadCheckAnswer(JSCValue* answer, PageCompletion& completion);

// The watch over a checked page for as long as it is shown: it takes the answers the check's watch
// posts for that page, keeps the best, and reports the page once more when it is left, with the best
// answer seen from its completion on.
class LinkWatch {
 public:
  // `view`'s content manager gets the message handler; `on_left` is called with each page left.
  LinkWatch(WebKitWebView* view, std::function<void(const PageCompletion&)> on_left);
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // The checked page of `request` has completed with `completion`, checked for `site`, on `host`: it is
  // watched from now on.
  void Watch(unsigned request, const PageCompletion& completion, std::string site, std::string host);

  // Whether a page is watched, and the request, site and host of it.
  bool watching() const { return watching_; }
  unsigned request() const { return request_; }
  const std::string& site() const { return site_; }
  const std::string& host() const { return host_; }

  // An answer of the check of the page the watched one went on to by itself, at `address` on the same
  // host: that page is the one shown now, and its answer takes the place of an answer as good or worse.
  void Offer(unsigned request, JSCValue* answer, const std::string& address);

  // The watched page is left (another request, or the page went elsewhere by itself): reports it with
  // `watched` set to false and its best answer, once. Without a watched page it does nothing.
  void Leave();

 private:
  static void OnMessage(WebKitUserContentManager* manager, JSCValue* value, LinkWatch* self);

  WebKitUserContentManager* manager_;
  gulong handler_id_ = 0;
  std::function<void(const PageCompletion&)> on_left_;
  bool watching_ = false;
  unsigned request_ = 0;
  PageCompletion page_;
  std::string site_;
  std::string host_;
};

}  // namespace tav
