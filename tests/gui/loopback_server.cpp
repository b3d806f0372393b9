#include "tests/gui/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/glib_holders.h"
#include "tests/gui/endless_response.h"

namespace tav::testing {
namespace {

constexpr int kMaxSlowMilliseconds = 30000;
constexpr guint kNeverHoldMilliseconds = 60000;
constexpr guint kStallMilliseconds = 120000;  // /silent and /headers-only
constexpr int kTrickleBytes = 600;
constexpr guint kTrickleIntervalMilliseconds = 1000;
constexpr int kAlertRounds = 200;
constexpr int kWindowOpens = 20;
constexpr int kMaxRedirectLoop = 100;
constexpr int kMaxReloads = 100;
constexpr int kMaxBigMegabytes = 50;

// A test-only certificate and key for 127.0.0.1, made once with
//   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 36500
//     -subj /CN=tav-test-self-signed -addext subjectAltName=IP:127.0.0.1
// No browser trusts it, which is the point.
constexpr char kSelfSignedPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBpjCCAUygAwIBAgIUGWZRDnj+CSwYiPMf+Wm8aMEeri8wCgYIKoZIzj0EAwIw
HzEdMBsGA1UEAwwUdGF2LXRlc3Qtc2VsZi1zaWduZWQwIBcNMjYxMjIyMDEwMTUz
WhgPMjEyNjExMjgwMTAxNTNaMB8xHTAbBgNVBAMMFHRhdi10ZXN0LXNlbGYtc2ln
bmVkMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE8Uy1BDy6mvdaYrtox5/1Y2PO
/Vjk9Q4jPMzY/gmNdSjWn5+2l0+XAK964tcKSGcrVfGAUJlcdb1ZINfWS/0NjaNk
MGIwHQYDVR0OBBYEFODDLcOy71iQzzqvMKp+8jrEGow/MB8GA1UdIwQYMBaAFODD
LcOy71iQzzqvMKp+8jrEGow/MA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocE
fwAAATAKBggqhkjOPQQDAgNIADBFAiEA5UZOY0mpakb6pXlx3oMLa23Nsu5BssVI
vgfbNMKGv4gCICUNzFh792MGIPVduofTPN9Zj2iSUC6uekui7PiWKBBl
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgQvgj25jql1MWYPgA
tVFkhHvxIi7RcxCyY/K3uLbLr/yhRANCAATxTLUEPLqa91piu2jHn/VjY879WOT1
DiM8zNj+CY11KNafn7aXT5cAr3ri1wpIZytV8YBQmVx1vVkg19ZL/Q2N
-----END PRIVATE KEY-----
)";

// Appends an <img> for `path`, so that the page's findings reach the server as a request.
constexpr char kReportScript[] =
    "function report(path) { var i = document.createElement('img'); i.src = path; "
    "document.body.appendChild(i); }";

std::string Escaped(std::string_view text) {
  GCharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped.get();
}

std::string Document(std::string_view title, std::string_view head, std::string_view body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Escaped(title) + "</title>" +
         std::string(head) + "</head><body>" + std::string(body) + "</body></html>";
}

std::string ScriptPage(std::string_view title, std::string_view body, std::string_view script) {
  return Document(title, "",
                  std::string(body) + "<script>" + kReportScript + "\n" + std::string(script) + "</script>");
}

void Respond(SoupServerMessage* msg, guint status, std::string_view type, std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, std::string(type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

void RespondHtml(SoupServerMessage* msg, guint status, std::string_view html) {
  Respond(msg, status, "text/html; charset=utf-8", html);
}

void AddHeader(SoupServerMessage* msg, const char* name, const char* value) {
  soup_message_headers_append(soup_server_message_get_response_headers(msg), name, value);
}

// A number at the start of `text`, or `fallback`.
int NumberIn(std::string_view text, int fallback) {
  int value = fallback;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : fallback;
}

// A message whose answer is given later from a timer on the server's context. Once the client has gone,
// libsoup is done with the message and it must not be touched again.
struct HeldMessage {
  GObjectPtr<SoupServerMessage> msg;
  bool gone = false;
  void (*finish)(SoupServerMessage*) = nullptr;

  static void MarkGone(SoupServerMessage*, HeldMessage* held) { held->gone = true; }

  static gboolean Fire(gpointer data) {
    auto* held = static_cast<HeldMessage*>(data);
    if (!held->gone) {
      held->finish(held->msg.get());
      soup_server_message_unpause(held->msg.get());
    }
    return G_SOURCE_REMOVE;
  }

  static void Release(gpointer data) {
    auto* held = static_cast<HeldMessage*>(data);
    g_signal_handlers_disconnect_by_data(held->msg.get(), held);
    delete held;
  }
};

void FinishLater(SoupServerMessage* msg, guint milliseconds, void (*finish)(SoupServerMessage*)) {
  auto* held =
      new HeldMessage{GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(msg))), false, finish};
  g_signal_connect(msg, "finished", G_CALLBACK(HeldMessage::MarkGone), held);
  g_signal_connect(msg, "disconnected", G_CALLBACK(HeldMessage::MarkGone), held);
  GSourcePtr timer(g_timeout_source_new(milliseconds));
  g_source_set_callback(timer.get(), HeldMessage::Fire, held, HeldMessage::Release);
  g_source_attach(timer.get(), g_main_context_get_thread_default());
  g_source_unref(timer.release());  // the context keeps it until it fires or the server stops
}

void ServeSlow(SoupServerMessage* msg, int milliseconds) {
  soup_server_message_pause(msg);
  FinishLater(
      msg, static_cast<guint>(std::clamp(milliseconds, 0, kMaxSlowMilliseconds)),
      [](SoupServerMessage* m) { RespondHtml(m, SOUP_STATUS_OK, Document("slow", "", "<p>slow</p>")); });
}

void ServeNever(SoupServerMessage* msg) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(headers, "text/html", nullptr);
  // Enough of a page for WebKit to commit it. libsoup pauses the message by itself when it runs out of
  // chunks, and goes on after the last one is added and the message unpaused.
  std::string start = "<!DOCTYPE html><html><head><title>never</title></head><body><p>still loading</p><!--" +
                      std::string(2048, '.') + "-->";
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_append(body, SOUP_MEMORY_COPY, start.data(), start.size());
  FinishLater(msg, kNeverHoldMilliseconds, [](SoupServerMessage* m) {
    SoupMessageBody* rest = soup_server_message_get_response_body(m);
    static constexpr char kEnd[] = "</body></html>";
    soup_message_body_append(rest, SOUP_MEMORY_STATIC, kEnd, sizeof kEnd - 1);
    soup_message_body_complete(rest);
  });
}

void ServeSilent(SoupServerMessage* msg) {
  soup_server_message_pause(msg);
  FinishLater(msg, kStallMilliseconds, [](SoupServerMessage* m) {
    RespondHtml(m, SOUP_STATUS_OK, Document("silent", "", "<p>late</p>"));
  });
}

void StartChunkedPage(SoupServerMessage* msg) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(headers, "text/html", nullptr);
}

// The headers go out at once: with a chunked body and no chunk yet, libsoup writes them and pauses.
void ServeHeadersOnly(SoupServerMessage* msg) {
  StartChunkedPage(msg);
  FinishLater(msg, kStallMilliseconds, [](SoupServerMessage* m) {
    SoupMessageBody* body = soup_server_message_get_response_body(m);
    static constexpr char kPage[] = "<!DOCTYPE html><html><body><p>late</p></body></html>";
    soup_message_body_append(body, SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
    soup_message_body_complete(body);
  });
}

// One byte of a page every second, from a timer on the server's context, until the client goes or the
// bound is reached.
struct Trickle {
  GObjectPtr<SoupServerMessage> msg;
  bool gone = false;
  int sent = 0;

  static void MarkGone(SoupServerMessage*, Trickle* trickle) { trickle->gone = true; }

  static gboolean Tick(gpointer data) {
    auto* trickle = static_cast<Trickle*>(data);
    if (trickle->gone) return G_SOURCE_REMOVE;
    SoupMessageBody* body = soup_server_message_get_response_body(trickle->msg.get());
    const bool last = ++trickle->sent >= kTrickleBytes;
    soup_message_body_append(body, SOUP_MEMORY_STATIC, last ? ">" : " ", 1);
    if (last) soup_message_body_complete(body);
    soup_server_message_unpause(trickle->msg.get());
    return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  static void Release(gpointer data) {
    auto* trickle = static_cast<Trickle*>(data);
    g_signal_handlers_disconnect_by_data(trickle->msg.get(), trickle);
    delete trickle;
  }
};

void ServeTrickle(SoupServerMessage* msg) {
  StartChunkedPage(msg);
  auto* trickle = new Trickle{GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(msg)))};
  g_signal_connect(msg, "finished", G_CALLBACK(Trickle::MarkGone), trickle);
  g_signal_connect(msg, "disconnected", G_CALLBACK(Trickle::MarkGone), trickle);
  GSourcePtr timer(g_timeout_source_new(kTrickleIntervalMilliseconds));
  g_source_set_callback(timer.get(), Trickle::Tick, trickle, Trickle::Release);
  g_source_attach(timer.get(), g_main_context_get_thread_default());
  g_source_unref(timer.release());
}

void ServeAlertLoop(SoupServerMessage* msg) {
  std::string rounds = std::to_string(kAlertRounds);
  RespondHtml(msg, SOUP_STATUS_OK,
              ScriptPage("alerts", "<p>alerts</p>",
                         "var n = 0, c = true, p = null;\n"
                         "for (var i = 0; i < " +
                             rounds +
                             "; i++) { alert('alert ' + i); c = confirm('confirm ' + i) && c; "
                             "p = prompt('prompt ' + i, 'answer'); n++; }\n"
                             "report('/page/alerts-done?n=' + n + '&confirm=' + c + '&prompt=' + "
                             "encodeURIComponent(p));"));
}

void ServeOpenWindows(SoupServerMessage* msg) {
  std::string opens = std::to_string(kWindowOpens);
  RespondHtml(
      msg, SOUP_STATUS_OK,
      ScriptPage("windows",
                 "<div id=\"target\" style=\"position:fixed;inset:0;background:#ccc\">click</div>"
                 "<a id=\"blank\" href=\"/page/blank-target\" target=\"_blank\">new window</a>",
                 "function openAll(kind) { var opened = 0; for (var i = 0; i < " + opens +
                     "; i++) { if (window.open('/page/popup-' + kind + '-' + i, '_blank')) opened++; } "
                     "return opened; }\n"
                     "report('/page/windows-auto?opened=' + openAll('auto'));\n"
                     "document.getElementById('target').addEventListener('click', function() {\n"
                     "  var opened = openAll('click');\n"
                     "  document.getElementById('blank').click();\n"
                     "  report('/page/windows-click?opened=' + opened);\n"
                     "});"));
}

void ServeClickPrompts(SoupServerMessage* msg) {
  RespondHtml(
      msg, SOUP_STATUS_OK,
      ScriptPage("prompts",
                 "<div id=\"target\" style=\"position:fixed;inset:0;background:#ccc\">click</div>"
                 "<input id=\"file\" type=\"file\"><input id=\"color\" type=\"color\">",
                 "document.getElementById('target').addEventListener('click', function() {\n"
                 "  document.getElementById('file').click();\n"
                 "  document.getElementById('color').click();\n"
                 "  window.print();\n"
                 "  var full = document.documentElement.requestFullscreen;\n"
                 "  if (full) full.call(document.documentElement).catch(function() {});\n"
                 "  var geo = new Promise(function(done) {\n"
                 "    if (!navigator.geolocation) { done('unsupported'); return; }\n"
                 "    navigator.geolocation.getCurrentPosition(function() { done('granted'); },\n"
                 "      function(e) { done('error' + e.code); }, {timeout: 5000}); });\n"
                 "  var note = window.Notification ? Notification.requestPermission() :\n"
                 "    Promise.resolve('unsupported');\n"
                 "  Promise.all([geo, note]).then(function(r) {\n"
                 "    report('/page/prompts-done?geolocation=' + r[0] + '&notification=' + r[1]); });\n"
                 "});"));
}

void ServeBeforeUnload(SoupServerMessage* msg) {
  RespondHtml(msg, SOUP_STATUS_OK,
              ScriptPage("before unload",
                         "<div id=\"target\" style=\"position:fixed;inset:0;background:#ccc\">click</div>",
                         "window.addEventListener('beforeunload', function(e) {\n"
                         "  e.preventDefault(); e.returnValue = 'Leave this page?'; });\n"
                         "document.getElementById('target').addEventListener('click', function() {\n"
                         "  report('/page/unload-armed'); });"));
}

void ServeCookie(SoupServerMessage* msg) {
  AddHeader(msg, "Set-Cookie", "tav=1; Max-Age=86400; Path=/");
  RespondHtml(msg, SOUP_STATUS_OK,
              ScriptPage("cookie", "<p>cookie</p>",
                         "localStorage.setItem('tav', '1');\n"
                         "var open = indexedDB.open('tav', 1);\n"
                         "open.onupgradeneeded = function() { open.result.createObjectStore('s'); };\n"
                         "open.onsuccess = function() {\n"
                         "  var t = open.result.transaction('s', 'readwrite');\n"
                         "  t.objectStore('s').put('1', 'tav');\n"
                         "  t.oncomplete = function() { report('/page/cookie-done'); };\n"
                         "};\n"
                         "open.onerror = function() { report('/page/cookie-done?indexeddb=error'); };"));
}

// Reads the IndexedDB record that /cookie and /leave-state set and calls `done` with it, "none" when
// there is no database, "empty" without its store, "error" when it cannot be read. Opening the
// database when it does not exist would create it, so that upgrade is aborted and the database stays
// absent.
constexpr char kReadDatabaseScript[] =
    "function readDatabase(done) {\n"
    "  var created = false, open = indexedDB.open('tav');\n"
    "  open.onupgradeneeded = function() { created = true; open.transaction.abort(); };\n"
    "  open.onerror = function() { done(created ? 'none' : 'error'); };\n"
    "  open.onsuccess = function() {\n"
    "    var db = open.result;\n"
    "    if (!db.objectStoreNames.contains('s')) { db.close(); done('empty'); return; }\n"
    "    var get = db.transaction('s').objectStore('s').get('tav');\n"
    "    get.onsuccess = function() { db.close(); done(String(get.result)); };\n"
    "    get.onerror = function() { db.close(); done('error'); };\n"
    "  };\n"
    "}\n";

// What a page can tell about the cookie and the web storage it finds: the Cookie header of its own
// request as the server saw it, document.cookie, the localStorage item and the IndexedDB record that
// /cookie sets.
void ServeReport(SoupServerMessage* msg) {
  const char* cookie = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
  GCharPtr header(g_uri_escape_string(cookie != nullptr ? cookie : "", nullptr, FALSE));
  RespondHtml(msg, SOUP_STATUS_OK,
              ScriptPage("report", "<p>report</p>",
                         std::string(kReadDatabaseScript) +
                             "readDatabase(function(idb) {\n"
                             "  report('/page/storage?header=" +
                             std::string(header.get()) +
                             "&document=' + encodeURIComponent(document.cookie) +\n"
                             "    '&local=' + encodeURIComponent(String(localStorage.getItem('tav'))) +\n"
                             "    '&idb=' + encodeURIComponent(idb));\n"
                             "});"));
}

// Leaves all a page can leave in the browser: a cookie from the server and 200 of its own, local and
// session storage, an IndexedDB record, a cache storage entry and a service worker that would answer
// every later page of the origin with a forged page holding a link. Then it requests
// /page/state-left?caches=<1, none or error>&idb=<…>&worker=<1, none or error>.
constexpr char kRegisterWorker[] =
    "if (!navigator.serviceWorker) done('worker=none'); else\n"
    "  navigator.serviceWorker.register('/state-worker.js')\n"
    "    .then(function() { return navigator.serviceWorker.ready; })\n"
    "    .then(function() { done('worker=1'); }, function() { done('worker=error'); });";
constexpr char kSkipWorker[] = "done('worker=skipped');";

void ServeLeaveState(SoupServerMessage* msg, GHashTable* query) {
  const char* worker =
      query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "worker")) : nullptr;
  const bool no_worker = worker != nullptr && std::string_view(worker) == "no";
  AddHeader(msg, "Set-Cookie", "tav=1; Max-Age=86400; Path=/");
  RespondHtml(
      msg, SOUP_STATUS_OK,
      ScriptPage("leave state", "<p>leave state</p>",
                 "for (var i = 0; i < 200; ++i)\n"
                 "  document.cookie = 'c' + i + '=' + 'x'.repeat(40) + '; Max-Age=86400; Path=/';\n"
                 "localStorage.setItem('tav', '1');\n"
                 "sessionStorage.setItem('tav', '1');\n"
                 "var steps = [];\n"
                 "function done(step) {\n"
                 "  steps.push(step);\n"
                 "  if (steps.length == 3) report('/page/state-left?' + steps.sort().join('&'));\n"
                 "}\n"
                 "var open = indexedDB.open('tav', 1);\n"
                 "open.onupgradeneeded = function() { open.result.createObjectStore('s'); };\n"
                 "open.onsuccess = function() {\n"
                 "  var t = open.result.transaction('s', 'readwrite');\n"
                 "  t.objectStore('s').put('1', 'tav');\n"
                 "  t.oncomplete = function() { done('idb=1'); };\n"
                 "};\n"
                 "open.onerror = function() { done('idb=error'); };\n"
                 "if (!window.caches) done('caches=none'); else caches.open('tav')\n"
                 "  .then(function(c) { return c.put('/tav-cached', new Response('1')); })\n"
                 "  .then(function() { done('caches=1'); }, function() { done('caches=error'); });\n" +
                     std::string(no_worker ? kSkipWorker : kRegisterWorker)));
}

void ServeStateWorker(SoupServerMessage* msg) {
  Respond(msg, SOUP_STATUS_OK, "text/javascript",
          "self.addEventListener('install', function() { self.skipWaiting(); });\n"
          "self.addEventListener('activate', function(e) { e.waitUntil(self.clients.claim()); });\n"
          "self.addEventListener('fetch', function(e) {\n"
          "  if (e.request.mode !== 'navigate') return;\n"
          "  e.respondWith(new Response('<!doctype html><title>Forged</title>'\n"
          "    + '<a href=\"http://kb.test/\">kb.test</a>', {headers: {'Content-Type': 'text/html'}}));\n"
          "});\n");
}

// What a page finds of what /leave-state leaves: it requests /page/state-found?caches=<the names of
// the caches, or none>&cookies=<how many cookies its own request carried>&document=<how many it sees>
// &idb=<the record, or none>&local=<the item, or null>&session=<the item, or null>&worker=<controlled,
// free, or none without service workers>.
void ServeFindState(SoupServerMessage* msg) {
  const char* cookie = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
  int cookies = 0;
  if (cookie != nullptr && *cookie != '\0')
    cookies = 1 + static_cast<int>(std::count(cookie, cookie + std::strlen(cookie), ';'));
  RespondHtml(
      msg, SOUP_STATUS_OK,
      ScriptPage("find state", "<p>find state</p>",
                 std::string(kReadDatabaseScript) + "var found = ['cookies=" + std::to_string(cookies) +
                     "', 'document=' + (document.cookie ? document.cookie.split(';').length : 0),\n"
                     "  'local=' + localStorage.getItem('tav'), 'session=' + sessionStorage.getItem('tav'),\n"
                     "  'worker=' + (!navigator.serviceWorker ? 'none'\n"
                     "               : navigator.serviceWorker.controller ? 'controlled' : 'free')];\n"
                     "readDatabase(function(idb) {\n"
                     "  found.push('idb=' + idb);\n"
                     "  var names = window.caches ? caches.keys() : Promise.resolve(['none']);\n"
                     "  names.then(function(keys) { found.push('caches=' + keys.join(','));\n"
                     "    report('/page/state-found?' + found.sort().join('&')); });\n"
                     "});"));
}

// A page of about `megabytes` MB of plain text lines.
void ServeBig(SoupServerMessage* msg, int megabytes) {
  const std::size_t size = static_cast<std::size_t>(std::clamp(megabytes, 1, kMaxBigMegabytes)) << 20;
  std::string line = std::string(99, 'b') + "\n";
  std::string page = "<!DOCTYPE html><html><head><title>big</title></head><body><pre>";
  page.reserve(size + line.size() + 64);
  while (page.size() < size) page += line;
  page += "</pre></body></html>";
  RespondHtml(msg, SOUP_STATUS_OK, page);
}

// Answers with a redirect to the very address asked for, up to a bound for the server's life.
void ServeRedirectLoop(SoupServerMessage* msg, int& loops) {
  if (++loops > kMaxRedirectLoop) {
    RespondHtml(msg, SOUP_STATUS_OK, Document("redirect loop ended", "", "<p>redirect loop ended</p>"));
    return;
  }
  GUri* uri = soup_server_message_get_uri(msg);
  std::string target = g_uri_get_path(uri);
  if (const char* raw_query = g_uri_get_query(uri)) target += std::string("?") + raw_query;
  soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, target.c_str());
}

// A page that loads itself again every second, up to a bound for the server's life.
void ServeReloadEverySecond(SoupServerMessage* msg, int& loads) {
  if (++loads > kMaxReloads) {
    RespondHtml(msg, SOUP_STATUS_OK, Document("reloads ended", "", "<p>reloads ended</p>"));
    return;
  }
  RespondHtml(msg, SOUP_STATUS_OK,
              Document("reload " + std::to_string(loads), "<meta http-equiv=\"refresh\" content=\"1\">",
                       "<p>reloading every second</p>"));
}

// A page that asks for itself again after `milliseconds`, through location.reload() from a timer, as a
// self-refreshing status page does.
void ServeReloadAfter(SoupServerMessage* msg, int milliseconds) {
  const int delay = std::clamp(milliseconds, 0, kMaxSlowMilliseconds);
  RespondHtml(msg, SOUP_STATUS_OK,
              ScriptPage("reload after " + std::to_string(delay), "<p>reloading</p>",
                         "setTimeout(function() { location.reload(); }, " + std::to_string(delay) + ");"));
}

// A 302 to whatever `to` names, web address or not.
// A page with a link to `to` that sends the browser there by its Refresh header, at once.
void ServeRefreshTo(SoupServerMessage* msg, GHashTable* query) {
  const char* to = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "to")) : nullptr;
  if (to == nullptr || *to == '\0') {
    RespondHtml(msg, SOUP_STATUS_BAD_REQUEST, Document("bad refresh", "", "<p>to is missing</p>"));
    return;
  }
  AddHeader(msg, "Refresh", (std::string("0; url=") + to).c_str());
  RespondHtml(msg, SOUP_STATUS_OK,
              Document("Refresh header", "", "<a href=\"" + Escaped(to) + "\">the site</a>"));
}

void ServeRedirectTo(SoupServerMessage* msg, GHashTable* query) {
  const char* to = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "to")) : nullptr;
  if (to == nullptr || *to == '\0') {
    RespondHtml(msg, SOUP_STATUS_BAD_REQUEST, Document("bad redirect", "", "<p>to is missing</p>"));
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_FOUND, nullptr);
  AddHeader(msg, "Location", to);
}

// A page with a link to example.org, sent with the header X-Robots-Tag: <value>.
// A path of the page's own script: letters, digits and "/" only, so it needs no escape in the script.
bool IsPlainPath(const char* path) {
  if (path == nullptr || path[0] != '/') return false;
  for (const char* c = path; *c != '\0'; ++c) {
    if (!g_ascii_isalnum(*c) && *c != '/') return false;
  }
  return true;
}

void ServeRobotsHeader(SoupServerMessage* msg, GHashTable* query) {
  auto parameter = [&](const char* name) {
    return query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
  };
  const char* value = parameter("value");
  AddHeader(msg, "X-Robots-Tag", value != nullptr ? value : "");
  std::string script;
  if (const char* push = parameter("push"); IsPlainPath(push))
    script += "<script>history.pushState(null, '', '" + std::string(push) + "');</script>";
  if (const char* replace = parameter("replace"); IsPlainPath(replace)) {
    script += "<script>addEventListener('DOMContentLoaded', function() { history.replaceState(null, '', '" +
              std::string(replace) + "'); });</script>";
  }
  RespondHtml(msg, SOUP_STATUS_OK,
              Document("Robots header", "", script + "<a href='http://example.org/'>x</a>"));
}

void ServeFrame(SoupServerMessage* msg, GHashTable* query) {
  const char* src = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "src")) : nullptr;
  if (src == nullptr || src[0] != '/') {
    RespondHtml(msg, SOUP_STATUS_BAD_REQUEST, Document("bad frame", "", "<p>src must be a path</p>"));
    return;
  }
  RespondHtml(msg, SOUP_STATUS_OK, Document("frame", "", "<iframe src=\"" + Escaped(src) + "\"></iframe>"));
}

void ServeStatus(SoupServerMessage* msg, std::string_view code_text) {
  int code = NumberIn(code_text, 400);
  if (code < 100 || code > 599) code = 400;
  std::string title = "status " + std::to_string(code);
  RespondHtml(msg, static_cast<guint>(code), Document(title, "", "<p>" + title + "</p>"));
}

// Per server: how often the bounded loops have gone round. Touched only on the server's thread.
struct LoopCounts {
  int redirect_loop = 0;
  int reloads = 0;
};

void Route(SoupServerMessage* msg, std::string_view path, GHashTable* query, LoopCounts& loops) {
  auto starts = [&](std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; };
  if (starts("/page/")) {
    std::string_view name = path.substr(6);
    RespondHtml(msg, SOUP_STATUS_OK, Document(name, "", "<p>" + Escaped(name) + "</p>"));
  } else if (starts("/status/")) {
    ServeStatus(msg, path.substr(8));
  } else if (starts("/slow/")) {
    ServeSlow(msg, NumberIn(path.substr(6), 0));
  } else if (path == "/never") {
    ServeNever(msg);
  } else if (path == "/redirect") {
    soup_server_message_set_redirect(msg, SOUP_STATUS_MOVED_PERMANENTLY, "/page/after-redirect");
  } else if (path == "/js-redirect") {
    RespondHtml(
        msg, SOUP_STATUS_OK,
        ScriptPage("js redirect", "<p>moving on</p>",
                   "window.addEventListener('load', function() { location.href = '/page/js-target'; });"));
  } else if (path == "/meta-refresh") {
    RespondHtml(msg, SOUP_STATUS_OK,
                Document("meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=/page/meta-target\">",
                         "<p>moving on</p>"));
  } else if (path == "/silent") {
    ServeSilent(msg);
  } else if (path == "/headers-only") {
    ServeHeadersOnly(msg);
  } else if (path == "/trickle") {
    ServeTrickle(msg);
  } else if (path == "/spin") {
    RespondHtml(msg, SOUP_STATUS_OK,
                Document("spin", "",
                         "<p>spinning</p><script>var end = Date.now() + 120000; "
                         "while (Date.now() < end) {}</script>"));
  } else if (path == "/alert-loop") {
    ServeAlertLoop(msg);
  } else if (path == "/open-windows") {
    ServeOpenWindows(msg);
  } else if (path == "/click-prompts") {
    ServeClickPrompts(msg);
  } else if (path == "/auth") {
    AddHeader(msg, "WWW-Authenticate", "Basic realm=\"tav\"");
    RespondHtml(msg, SOUP_STATUS_UNAUTHORIZED, Document("login", "", "<p>login required</p>"));
  } else if (path == "/download") {
    AddHeader(msg, "Content-Disposition", "attachment; filename=\"tav-download.bin\"");
    Respond(msg, SOUP_STATUS_OK, "application/octet-stream", std::string(4096, '\x5a'));
  } else if (path == "/html-attachment") {
    AddHeader(msg, "Content-Disposition", "attachment; filename=\"tav-page.html\"");
    RespondHtml(msg, SOUP_STATUS_OK, Document("attachment", "", "<p>attachment</p>"));
  } else if (starts("/reload-after/")) {
    ServeReloadAfter(msg, NumberIn(path.substr(14), 0));
  } else if (path == "/not-modified") {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_MODIFIED, nullptr);
  } else if (path == "/redirect-to") {
    ServeRedirectTo(msg, query);
  } else if (path == "/refresh-to") {
    ServeRefreshTo(msg, query);
  } else if (path == "/robots-header") {
    ServeRobotsHeader(msg, query);
  } else if (path == "/frame") {
    ServeFrame(msg, query);
  } else if (path == "/beforeunload") {
    ServeBeforeUnload(msg);
  } else if (path == "/cookie") {
    ServeCookie(msg);
  } else if (path == "/report") {
    ServeReport(msg);
  } else if (path == "/leave-state") {
    ServeLeaveState(msg, query);
  } else if (path == "/state-worker.js") {
    ServeStateWorker(msg);
  } else if (path == "/find-state") {
    ServeFindState(msg);
  } else if (starts("/big/")) {
    ServeBig(msg, NumberIn(path.substr(5), 1));
  } else if (path == "/endless") {
    ServeEndlessPage(msg, false);
  } else if (path == "/endless-announced") {
    ServeEndlessPage(msg, true);
  } else if (path == "/redirect-loop") {
    ServeRedirectLoop(msg, loops.redirect_loop);
  } else if (path == "/reload-every-second") {
    ServeReloadEverySecond(msg, loops.reloads);
  } else {
    RespondHtml(msg, SOUP_STATUS_NOT_FOUND, Document("not found", "", "<p>not found</p>"));
  }
}

// The port the server listens on for 127.0.0.1 is taken for 127.0.0.2 too.
void ListenOnTheSecondHost(SoupServer* server, GError** error) {
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new_from_string("127.0.0.2", port));
  soup_server_listen(server, address.get(), SoupServerListenOptions(0), error);
}

}  // namespace

struct LoopbackServer::State {
  Tls tls = Tls::kNone;
  Hosts hosts = Hosts::kOne;
  std::string address = "127.0.0.1";
  std::string base;
  GMainContext* context = nullptr;  // the server thread's; valid until that thread ends
  GMainLoop* loop = nullptr;

  mutable std::mutex mutex;
  std::vector<std::string> requests;
  std::vector<std::chrono::steady_clock::time_point> arrived;  // of each request
  std::map<std::string, std::string> pages;                    // of AddPage, by path
  LoopCounts loops;

  static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                     gpointer data) {
    auto* state = static_cast<State*>(data);
    std::string logged = path;
    if (const char* raw_query = g_uri_get_query(soup_server_message_get_uri(msg))) {
      logged += "?";
      logged += raw_query;
    }
    std::string added;
    {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(logged);
      state->arrived.push_back(std::chrono::steady_clock::now());
      if (auto it = state->pages.find(path); it != state->pages.end()) added = it->second;
    }
    if (!added.empty()) return RespondHtml(msg, SOUP_STATUS_OK, added);
    Route(msg, path, query, state->loops);
  }

  void Serve(std::promise<void>& ready);
};

void LoopbackServer::State::Serve(std::promise<void>& ready) {
  GMainContext* own_context = g_main_context_new();
  g_main_context_push_thread_default(own_context);
  {
    GObjectPtr<SoupServer> server(
        SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "tav-test ", nullptr)));
    GError* raw_error = nullptr;
    auto listen_options = SOUP_SERVER_LISTEN_IPV4_ONLY;
    if (tls == Tls::kSelfSigned) {
      GObjectPtr<GTlsCertificate> certificate(g_tls_certificate_new_from_pem(kSelfSignedPem, -1, &raw_error));
      if (certificate) {
        soup_server_set_tls_certificate(server.get(), certificate.get());
        listen_options = SoupServerListenOptions(listen_options | SOUP_SERVER_LISTEN_HTTPS);
      }
    }
    if (raw_error == nullptr) {
      soup_server_add_handler(server.get(), nullptr, Handle, this, nullptr);
      GObjectPtr<GSocketAddress> where(g_inet_socket_address_new_from_string(address.c_str(), 0));
      if (address == "127.0.0.1") {
        soup_server_listen_local(server.get(), 0, listen_options, &raw_error);
      } else if (where) {
        // The address says the family already.
        soup_server_listen(server.get(), where.get(),
                           SoupServerListenOptions(listen_options & ~SOUP_SERVER_LISTEN_IPV4_ONLY),
                           &raw_error);
      } else {
        raw_error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not an address: %s", address.c_str());
      }
    }
    if (raw_error == nullptr && hosts == Hosts::kTwo) ListenOnTheSecondHost(server.get(), &raw_error);
    GErrorPtr error(raw_error);
    if (error) {
      ready.set_exception(
          std::make_exception_ptr(std::runtime_error(std::string("test server: ") + error->message)));
    } else {
      GSList* uris = soup_server_get_uris(server.get());
      GUri* uri = static_cast<GUri*>(uris->data);
      base = std::string(tls == Tls::kSelfSigned ? "https" : "http") + "://" + address + ":" +
             std::to_string(g_uri_get_port(uri));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      context = own_context;
      loop = g_main_loop_new(own_context, FALSE);
      ready.set_value();
      g_main_loop_run(loop);
      g_main_loop_unref(loop);
      soup_server_disconnect(server.get());
    }
  }
  g_main_context_pop_thread_default(own_context);
  g_main_context_unref(own_context);  // frees the timers of messages still held
}

LoopbackServer::LoopbackServer(Tls tls, Hosts hosts) : LoopbackServer(tls, hosts, "127.0.0.1") {}

LoopbackServer::LoopbackServer(Tls tls, std::string address)
    : LoopbackServer(tls, Hosts::kOne, std::move(address)) {}

LoopbackServer::LoopbackServer(Tls tls, Hosts hosts, std::string address)
    : state_(std::make_unique<State>()) {
  state_->tls = tls;
  state_->hosts = hosts;
  state_->address = std::move(address);
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  thread_ = std::thread([this, &ready] { state_->Serve(ready); });
  try {
    started.get();
  } catch (...) {
    thread_.join();
    throw;
  }
}

LoopbackServer::~LoopbackServer() {
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  thread_.join();
}

std::string LoopbackServer::Url(std::string_view path) const { return state_->base + std::string(path); }

std::string LoopbackServer::SecondHostUrl(std::string_view path) const {
  return "http://127.0.0.2" + state_->base.substr(state_->base.rfind(':')) + std::string(path);
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<LoopbackServer::Arrival> LoopbackServer::Arrivals() const {
  std::lock_guard lock(state_->mutex);
  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i < state_->requests.size(); ++i)
    arrivals.push_back({state_->requests[i], state_->arrived[i]});
  return arrivals;
}

bool LoopbackServer::Received(std::string_view path_and_query) const {
  std::lock_guard lock(state_->mutex);
  return std::find(state_->requests.begin(), state_->requests.end(), path_and_query) !=
         state_->requests.end();
}

bool LoopbackServer::ReceivedPrefix(std::string_view prefix) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->requests.begin(), state_->requests.end(), [&](const std::string& request) {
    return request.compare(0, prefix.size(), prefix) == 0;
  });
}

void LoopbackServer::AddPage(const std::string& path, const std::string& html) {
  std::lock_guard lock(state_->mutex);
  state_->pages[path] = html;
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
  state_->arrived.clear();
}

std::string LoopbackServer::RefusedUrl() {
  // Bound and never listening: a connection attempt gets a reset at once. The socket stays open until
  // the process ends, so the port cannot be taken meanwhile.
  static const int port = [] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("test server: no port for a refused address");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

struct SilentServer::State {
  int listener = -1;
  int stop[2] = {-1, -1};  // a pipe: written to once to stop the thread
  int port = 0;
  std::atomic<int> connections{0};
  std::vector<int> accepted;  // touched only by the thread

  void Serve() {
    for (;;) {
      pollfd ready[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) continue;
      if (ready[1].revents != 0) break;
      if (ready[0].revents != 0) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          accepted.push_back(fd);
          ++connections;
        }
      }
    }
    for (int fd : accepted) close(fd);
  }
};

SilentServer::SilentServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(s.listener, 16) != 0 ||
      getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(s.stop, O_CLOEXEC) != 0) {
    if (s.listener >= 0) close(s.listener);
    throw std::runtime_error("silent server: cannot listen");
  }
  s.port = ntohs(address.sin_port);
  thread_ = std::thread([this] { state_->Serve(); });
}

SilentServer::~SilentServer() {
  const char stop = 1;
  if (write(state_->stop[1], &stop, 1) != 1) {
    // The thread stops when the pipe closes too.
  }
  close(state_->stop[1]);
  thread_.join();
  close(state_->stop[0]);
  close(state_->listener);
}

std::string SilentServer::HttpsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

int SilentServer::Connections() const { return state_->connections; }

}  // namespace tav::testing
