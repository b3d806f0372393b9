#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

#include "options/proxy_address.h"
#include "run/browser.h"

namespace tav {

// The browser pane, on a WebKitGTK web view. It is silent (no dialog, permission prompt, login prompt,
// new window, file chooser, print or notification ever opens), writes nothing to disk (downloads are
// refused, the network session is ephemeral) and keeps the web process sandbox on.
//
// After every Navigate or NavigateInline it reports exactly one completion on the main loop, whatever
// happens to the page: loaded, HTTP error, network error, refused download, or a crashed web process
// (the view is usable again for the next request). A target that differs from the page shown only in
// its fragment completes too, although the engine loads nothing for it. A load that the next request
// cancels reports nothing; the next request reports its own. A page that never finishes reports
// nothing until Abandon. The page shown cannot take a request over: a navigation it starts by itself
// (a script or a meta refresh) while a request is on its way is refused until the request's own page
// has replaced it, and a load of the request that such a navigation cancelled is asked for again. Loads
// a page starts by itself after its completion report nothing either. Abandon stops the request in
// progress and reports it there and then, as failed with the reason given. A web process that stops
// answering for 10 s while a request is in progress (a script in an endless loop), and has spent at least
// half of that time on the processor, is ended: the request completes as failed with "web process not
// responding", and the next request starts a new web process. One that a busy machine merely gives
// little processor time is slow, not stuck: its request waits for its page or for Abandon. A web page
// shown after its completion that keeps more than one core busy on average for a minute (busy Workers)
// is ended with its web process, reporting nothing; the next request starts a new one.
//
// A failed completion's reason is one of "HTTP <status>" (400 and above, 204, 205 and 304, and 401 or
// 407 for a login, which is always refused), "connection refused", "proxy refused", "host not found",
// "TLS error", "TLS handshake timed out", "download refused", "redirect to a non-web address", "too
// many redirects", "port blocked", "web process crashed", "web process not responding", "page used more
// than 1000 MB of memory" (its web process held that much while the request was in progress, and was
// ended), "page larger than 100 MB" (the main resource's length said so; it is refused unread), "web
// process held by the page before" (its handlers of its leaving held it after the request's load had begun,
// when a fresh process would ask the server a second time), the reason given to Abandon, or else the engine's
// own short message. Abandon also ends the web process, which may be held by the page's script; the next
// request starts a new one. A page that stops itself once it is shown (window.stop()) has loaded.
//
// The policies that keep the view silent belong to the view itself: if the window still holds the
// view after the WebBrowser is gone, it stays silent; it just reports nothing more.
class WebBrowser : public Browser {
 public:
  WebBrowser();
  // A browser on the network session and the web context of `first`, whose view has a web process of
  // its own. `first` must outlive it. Its proxy is set as the first's is, with SetProxy.
  struct Beside {
    const WebBrowser& first;
  };
  explicit WebBrowser(Beside beside);
  ~WebBrowser() override;
  WebBrowser(const WebBrowser&) = delete;
  WebBrowser& operator=(const WebBrowser&) = delete;

  // The view, to be placed in the window.
  Gtk::Widget& widget();

  // Called on the main loop with each completion.
  void SetCompletionHandler(std::function<void(const PageCompletion&)> handler);

  // Called on the main loop with the address a request of the view's main frame went to, as it
  // leaves: a request's own, each redirect it follows, and every load the page shown starts by itself
  // (a meta refresh, a script). The engine says so a millisecond or so after the server has it.
  // Sub-resources (images, scripts, fetches) are not reported.
  void SetRequestLeftHandler(std::function<void(const std::string&)> handler);

  // Asked on the main loop before a load of the view's main frame leaves for `address` (a redirect, a
  // meta refresh, a script), except the request's own first load: a load it answers false for does
  // not leave. A redirect of the request held back so fails, and a page shown that is held back from
  // going on stays; either row says where it was going ("held back on its way to <address>").
  void SetNavigationGate(std::function<bool(const std::string& address)> gate);

  // Called on the main loop when a page that completed as watched (PageCompletion::watched) is left:
  // by the next request, or by going elsewhere or crashing by itself. The page is the completion
  // again, with the best finding the check saw while the page was shown: a link that comes after the
  // page's load counts. Never called from the bridge's destructor.
  void SetPageLeftHandler(std::function<void(const PageCompletion&)> handler);

  // The program ends with a watched page shown: the page is left now, and the page-left handler
  // called with it, so that what was seen on it until now is not lost. Nothing when no page is
  // watched, or when its page was left already.
  void LeaveShownPage() override;

  void Navigate(const std::string& address) override;
  void NavigateAndCheck(const std::string& address, const std::string& site) override;
  void NavigateInline(const std::string& page) override;

  // Sends every request through `proxy` from now on, in place of the system's proxy settings and the
  // http_proxy variables. A login the proxy asks for is answered with the address's user and password,
  // which are never shown or passed to anything but the proxy.
  void SetProxy(const ProxyAddress& proxy);
  void Abandon(const std::string& reason) override;

  // Ends the view's web process between two pages (the page shown is left), so that the next request
  // starts a fresh one. Nothing is in progress then; call it only after the completion was reported.
  void EndWebProcess() override;
  double WebProcessMemoryMb() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tav
