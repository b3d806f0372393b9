#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tav::testing {

// An HTTP server for tests on 127.0.0.1 (or another loopback address given) and a random port, on a thread of
// its own with its own GMainContext, so that it answers while the test thread is blocked or runs its own main
// loop. It starts listening in the constructor (or throws std::runtime_error) and stops in the destructor.
//
// Routes (anything else is a 404 page). Every page is small, every loop a page runs is bounded, and
// every address a page touches is on this server:
//   /page/<anything>   200, a small HTML page titled <anything>
//   /status/<code>     that status (100..599, else 400) with a small HTML page
//   /slow/<ms>         200 page after a delay of <ms> milliseconds (at most 30000), no byte before
//   /never             200, headers and the start of the page sent, the rest held back for 60 s,
//                      then the page ends normally
//   /silent            reads the request and answers nothing for 120 s, then a small page
//   /headers-only      200 headers of a chunked text/html page, then nothing for 120 s, then the page
//   /trickle           200 headers of a chunked page, then one byte a second, 600 in all
//   /spin              page whose script keeps its web process busy for 120 s
//   /redirect          301 to /page/after-redirect
//   /not-modified      304 with no body and no Content-Type, as a server answers a conditional request
//   /redirect-to?to=<address>  302 to <address> as given (a path, a path with a #fragment, data:,
//                      about:blank, file:…)
//   /refresh-to?to=<address>  page with a link to <address> and the header Refresh: 0; url=<address>
//   /reload-after/<ms> page that calls location.reload() <ms> milliseconds after its script ran (at most
//                      30000): it loads itself again and again
//   /js-redirect       page that sets location to /page/js-target from its load event
//   /meta-refresh      page with <meta http-equiv=refresh content="0;url=/page/meta-target">
//   /alert-loop        alert, confirm and prompt("…", "answer") 200 times each, then requests
//                      /page/alerts-done?n=<count>&confirm=<all confirmed>&prompt=<last answer>
//   /open-windows      calls window.open 20 times at load and requests /page/windows-auto?opened=<n>;
//                      a click anywhere on it calls window.open 20 times more, clicks a target=_blank
//                      link to /page/blank-target and requests /page/windows-click?opened=<n>.
//                      The windows would load /page/popup-…
//   /click-prompts     a click anywhere on it opens a file chooser, a colour chooser, print, asks for
//                      fullscreen, geolocation and notifications, then requests
//                      /page/prompts-done?geolocation=<result>&notification=<permission>
//   /beforeunload      asks "Leave this page?" on unload (browsers ask only after a user gesture); a
//                      click anywhere on it requests /page/unload-armed
//   /auth              401 with WWW-Authenticate: Basic realm="tav"
//   /download          application/octet-stream, Content-Disposition: attachment; filename=tav-download.bin
//   /html-attachment   text/html, Content-Disposition: attachment; filename=tav-page.html
//   /robots-header?value=<v>  page titled "Robots header" with a link to http://example.org/, sent
//                      with the header X-Robots-Tag: <v>; with &push=<path> (letters, digits and "/")
//                      its script calls history.pushState to <path> while it is parsed, with
//                      &replace=<path> history.replaceState to <path> on DOMContentLoaded
//   /frame?src=<path>  page with one iframe showing <path>
//   /cookie            sets a cookie, localStorage and IndexedDB, then requests /page/cookie-done
//   /report            page that requests /page/storage?header=<the Cookie header of its own request>
//                      &document=<document.cookie>&local=<localStorage "tav", or null>&idb=<the IndexedDB
//                      record of /cookie, or "none" when there is no database>, each value URI-escaped
//   /leave-state       sets a cookie and 200 more, local and session storage, IndexedDB, cache storage and
//                      registers /state-worker.js, a service worker that answers every later page of
//                      the origin with a forged one; then requests /page/state-left?caches=&idb=&worker=
//                      (1, none or error each); with ?worker=no it registers no worker (worker=skipped)
//   /find-state        page that requests /page/state-found?caches=<cache names>&cookies=<how many
//                      cookies its request carried>&document=<how many it sees>&idb=&local=&session=
//                      &worker=<controlled, free, or none without service workers>; a fresh private
//                      window gives caches=&cookies=0&document=0&idb=none&local=null&session=null
//   /big/<MB>          200, a plain text page of about <MB> megabytes (1..50)
//   /endless           200, a page of paragraphs streamed without a length at 50 MB/s, up
//                      to 3 GB (see ServeEndlessPage)
//   /endless-announced the same with a Content-Length of 2 GB
//   /redirect-loop     302 to the very same address, 100 times in the server's life; then a 200 page
//   /reload-every-second  page with <meta http-equiv=refresh content=1>: it loads itself again every
//                      second; from the 101st load of the server's life on, a page that stays
// With Tls::kSelfSigned the server speaks only HTTPS, with a self-signed certificate for 127.0.0.1.
// With Hosts::kTwo it also answers plain HTTP on 127.0.0.2, on the same port: another host, and
// another origin, for the pages of the first.
class LoopbackServer {
 public:
  enum class Tls { kNone, kSelfSigned };
  enum class Hosts { kOne, kTwo };

  explicit LoopbackServer(Tls tls = Tls::kNone, Hosts hosts = Hosts::kOne);
  // `address`: the loopback address it listens on, 127.0.0.1 or another of 127.0.0.0/8, so that
  // several servers are several hosts.
  LoopbackServer(Tls tls, std::string address);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://ADDRESS:PORT" (or https) followed by `path`, which starts with "/".
  std::string Url(std::string_view path) const;
  // With Hosts::kTwo: "http://127.0.0.2:PORT" followed by `path`.
  std::string SecondHostUrl(std::string_view path) const;

  // The path and query of every request, in order of arrival. Thread-safe.
  std::vector<std::string> Requests() const;
  // The same, each with the moment it arrived.
  struct Arrival {
    std::string request;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Arrival> Arrivals() const;
  // Whether a request for exactly `path_and_query` has arrived.
  bool Received(std::string_view path_and_query) const;
  // Whether a request whose path and query begins with `prefix` has arrived.
  bool ReceivedPrefix(std::string_view prefix) const;
  void ClearRequests();
  // Serves `html` as a 200 text/html page at `path` (no query), before any route of the list above.
  void AddPage(const std::string& path, const std::string& html);

  // An http://127.0.0.1:PORT/ address on which a connection is refused: the port is held by a socket of
  // this process that never listens, so no other program can take it.
  static std::string RefusedUrl();

 private:
  LoopbackServer(Tls tls, Hosts hosts, std::string address);

  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

// A server on 127.0.0.1 and a random port that accepts every TCP connection and never sends a byte: a
// TLS handshake with it never completes. It keeps the connections open until it stops in the destructor.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "https://127.0.0.1:PORT" followed by `path`, which starts with "/".
  std::string HttpsUrl(std::string_view path) const;
  // How many connections it has accepted. Thread-safe.
  int Connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tav::testing
