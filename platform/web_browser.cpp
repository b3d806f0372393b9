#include "platform/web_browser.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/glib_holders.h"
#include "platform/link_check_script.h"
#include "platform/link_watch.h"

namespace tav {
namespace {

constexpr std::string_view kInlinePrefix = "about:";

// How many redirects of one load the engine follows.
constexpr int kRedirectLimit = 20;

// The script world of the link check: the page's own scripts cannot reach it.
constexpr const char* kLinkCheckWorld = "tav-check";

// How often a load that the engine dropped by itself, or that a navigation of the page shown before it
// cancelled, is asked for again (see OnLoadFailed).
constexpr int kRetriesOfADroppedLoad = 3;

// The engine waits 10 s for the connection it opens ahead of a navigation, then cancels the load that
// waits for it. A load it drops long after its start is such a wait that ran out (a server that
// accepts the connection and never answers the TLS handshake), not an early connection that failed.
constexpr gint64 kEarlyConnectionGaveUpMicroseconds = 5 * G_USEC_PER_SEC;

// A web process that has not answered for this long is ended (see WatchWebProcess).
constexpr gint64 kNotRespondingMicroseconds = 10 * G_USEC_PER_SEC;
constexpr guint kWatchIntervalMilliseconds = 1000;
// A web process that has not answered a probe for this long when a request is given up is held by
// the page (see Abandon).
constexpr gint64 kHeldMicroseconds = G_USEC_PER_SEC;

// An absolute http or https address with a host. Control characters are refused outright: WebKit's URL
// parser drops tabs and line breaks anywhere in an address, so "java\tscript:" would reach it as
// "javascript:" although GLib sees no scheme at all.
bool IsWebAddress(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  GError* raw_error = nullptr;
  GUriPtr uri(
      g_uri_parse(address.c_str(), GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  bool web_scheme = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
  return web_scheme && host != nullptr && *host != '\0';
}

// The host of an address, in lower case, or "" when it has none.
std::string HostOf(const char* address) {
  if (address == nullptr) return "";
  GUriPtr uri(g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr) return "";
  GCharPtr lower(g_ascii_strdown(g_uri_get_host(uri.get()), -1));
  return lower.get();
}

bool IsHttps(const std::string& address) { return g_ascii_strncasecmp(address.c_str(), "https:", 6) == 0; }

// The bytes above ASCII percent-encoded, as the address parser would encode their UTF-8 anyway (and
// decode them again in a host, for its punycode form). webkit_uri_request_new reads its argument as
// Latin-1, so a UTF-8 address must reach it in this form.
std::string EncodeNonAscii(const std::string& address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(address.size());
  for (unsigned char c : address) {
    if (c < 0x80) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// A few words for the status line. WebKit hands on the network library's errors with their own domain,
// so a refused connection arrives as G_IO_ERROR_CONNECTION_REFUSED, not as a WebKit error.
std::string ReasonFor(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "connection refused";
      case G_IO_ERROR_HOST_NOT_FOUND:
        return "host not found";
      case G_IO_ERROR_HOST_UNREACHABLE:
        return "host unreachable";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return "network unreachable";
      case G_IO_ERROR_TIMED_OUT:
        return "timed out";
      case G_IO_ERROR_CONNECTION_CLOSED:
        return "connection closed";
      default:
        break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    return error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? "host lookup failed" : "host not found";
  } else if (error->domain == G_TLS_ERROR) {
    return "TLS error";
  } else if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return "request cancelled";
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    switch (error->code) {
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
        return "download refused";
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
        return "address cannot be shown";
      case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
        return "load interrupted";
      case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
        return "port blocked";
      default:
        break;
    }
  }
  if (error->message != nullptr && *error->message != '\0') return error->message;
  return "load failed";
}

std::string ReasonFor(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "web process out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "web process ended";
  }
  return "web process crashed";
}

// A response WebKit would turn into a download instead of showing it. A Content-Disposition of
// "attachment" makes a download even of a type WebKit can show, such as text/html.
bool IsDownload(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  while (g_ascii_isspace(*disposition)) ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// The policies that keep the pane silent. They need no state of the bridge, so they stay connected for
// as long as the view lives, also if it outlives the bridge inside its window.

gboolean AnswerScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // "Leave" for beforeunload: answering "stay" would silently drop our next request.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      webkit_script_dialog_prompt_set_text(dialog, webkit_script_dialog_prompt_get_default_text(dialog));
      break;
  }
  return TRUE;  // closed with that answer as soon as the handler returns
}

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean AnswerPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// Returning TRUE without cancelling, as the documentation suggests, leaves the load hanging for ever.
// Cancelled, the load fails with WEBKIT_NETWORK_ERROR_CANCELLED.
gboolean CancelAuthentication(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

GtkWidget* RefuseNewView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      webkit_policy_decision_use(decision);
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // In every frame: a subframe can start a download just as well.
      if (IsDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      break;
  }
  return TRUE;
}

gboolean CancelDownloadDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

// Downloads that bypass the response policy (a link with a download attribute) are cancelled before
// they get a file name, so nothing is ever written.
void CancelDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(CancelDownloadDestination), nullptr);
}

gboolean CancelFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);  // otherwise the request stays pending for ever
  return TRUE;
}

gboolean CancelColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

gboolean CloseOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer) {
  webkit_option_menu_close(menu);
  return TRUE;
}

gboolean SuppressContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

gboolean SuppressPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

gboolean SuppressNotification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  webkit_notification_close(notification);
  return TRUE;
}

gboolean SuppressFullscreen(WebKitWebView*, gpointer) { return TRUE; }

// A web context of the view's own that keeps no idle web processes. With the default cache model, a
// context's pool keeps the web process of every site the view leaves, up to 30 of them for 5 minutes
// each, so that going back is quick; a run that visits a new site every 20 seconds never goes back
// and would carry a dozen idle web processes with it, which also outlive the view. Whether a pool
// keeps them is decided once, when it is made, from the process-wide cache model, which can only be
// set through a context that exists: so set it through the default one first, then make ours.
WebKitWebContext* NewWebContext() {
  webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return webkit_web_context_new();
}

// Cancels what is still under way with it when it goes, so that no late answer reaches an owner that
// is gone.
struct CancelOnDestroy {
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  ~CancelOnDestroy() { g_cancellable_cancel(cancellable.get()); }
};

}  // namespace

struct WebBrowser::Impl {
  Impl();
  ~Impl();

  void Begin(std::string address, std::string engine_address, bool inline_document, std::string html);
  void Reach();
  void AskAgain();
  void ForgetLoad();
  void Complete(std::string address);
  void Deliver(PageCompletion completion);
  bool IsLoginOf(const std::string& address) const;
  gboolean DecideNavigation(WebKitPolicyDecision* decision);
  void ConnectSignals();

  // The load tracking: the signals that decide when the request in progress is done, and how.
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                               Impl* self);
  static gboolean OnTlsError(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                             GTlsCertificateFlags errors, Impl* self);
  static gboolean OnPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           Impl* self);
  static gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, Impl* self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     Impl* self);
  static void OnLoadingChanged(WebKitWebView* view, GParamSpec*, Impl* self);

  GObjectPtr<WebKitNetworkSession> session;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitWebView> view;
  Gtk::Widget* widget = nullptr;  // gtkmm's wrapper of `view`; the view owns it
  std::function<void(const PageCompletion&)> on_completion;
  std::function<void(const PageCompletion&)> on_page_left;
  std::unique_ptr<LinkWatch> watch;  // goes before the view

  // The request in progress. `pending` goes false at its completion; events of loads that the page
  // starts by itself afterwards (a script or a meta refresh moving on) are then ignored.
  bool pending = false;
  bool inline_page = false;
  std::string inline_html;  // an inline page's document, to be asked for again
  std::string requested;
  // The request's address as the engine writes it, and whether the engine has begun to navigate there:
  // it asks the navigation policy for that address before anything else of the request's own load.
  // Until then every event is of a load begun earlier, which may still start, fail as cancelled and
  // finish after this request was made (a page the view was about to show, a page reloading itself).
  std::string awaited;
  bool reached = false;
  gint64 reached_at = 0;  // monotonic time
  // Whether the request's own load has started, and committed: until it commits, the page shown before
  // it is still alive, and a navigation it starts by itself must not replace the request
  // (DecideNavigation).
  bool started = false;
  bool committed = false;
  // A login that was asked for and refused (401, or 407 for a proxy) during the request's load, with
  // the host and port that asked. The network process asks on a channel of its own, so the note may
  // come before the engine's report of the load's start, or of the end of the load before it.
  guint login_status = 0;
  std::string login_host;
  int login_port = 0;
  // What is known so far about the current main-frame load of that request.
  std::string failing_uri;
  std::string reason;
  bool dropped = false;    // the engine cancelled the load itself; see OnLoadFailed
  bool displaced = false;  // a navigation of the page shown before cancelled it; see OnLoadFailed
  int retries_left = 0;

  // Giving a request up, and ending a web process that stopped answering.
  void Abandon(const std::string& why);
  void WatchWebProcess();
  void EndUnresponsiveWebProcess();
  void SendProbe();
  static gboolean OnWatchTick(gpointer data);
  static void OnProbeAnswered(GObject* view, GAsyncResult* result, gpointer data);
  static void OnResponsivenessChanged(WebKitWebView* view, GParamSpec*, Impl* self);
  struct ProbeTag {
    Impl* self;
    guint request;
  };

  guint watched_request = 0;      // bumped by every request; a probe answers only for its own
  gint64 probe_sent_at = 0;       // monotonic time of the unanswered probe, or 0
  gint64 unresponsive_since = 0;  // since when the engine says the web process does not respond, or 0
  bool restarting = false;        // the watch ends a held process to ask for the request again
  GSourcePtr watch_timer;         // ticks while a request is in progress
  CancelOnDestroy probes;         // goes first, before the view

  // The link check of NavigateAndCheck, and what the engine knows of the checked page.
  void StartLinkCheck(std::string address);
  void AddPageFacts(PageCompletion& completion) const;
  static void OnLinksChecked(GObject* view, GAsyncResult* result, gpointer data);
  struct CheckTag {
    Impl* self;
    guint request;
    guint serial;
    std::string address;
  };

  // A watched page may send the browser on by itself to a page of the same host (an "Analyzing..."
  // page going to its result): that page is then the one watched and checked, up to this many times.
  static constexpr int kFollowsOfAPage = 5;
  void StartWatchCheck();
  static void OnWatchChecked(GObject* view, GAsyncResult* result, gpointer data);
  int follows_left = 0;
  bool may_follow = false;      // the watched page has begun to go on; where to shows at the commit
  bool following = false;       // the watched page is going on to a page of its host
  guint check_serial = 0;       // bumped by every check; an answer is taken only for the latest
  std::string checked_host;     // the host of the page checked
  std::string checked_address;  // and its address
  bool leaving = false;         // the page checked has begun to go on by itself

  std::string check_site;     // of the request in progress; empty when no check was asked for
  bool checking = false;      // the page has completed and the check has not answered yet
  guint main_status = 0;      // the HTTP status of the request's main resource, once it came
  int redirects = 0;          // the server's redirects of the request's current load
  std::string robots_header;  // the main resource's X-Robots-Tag header, or ""
  CancelOnDestroy checks;     // goes before the view, too

  // The proxy of SetProxy: its address without the login, and the login for the proxy alone.
  std::string proxy_address;
  bool proxy_login = false;
  std::string proxy_user;
  std::string proxy_password;
};

WebBrowser::Impl::Impl()
    : session(webkit_network_session_new_ephemeral()),
      context(NewWebContext()),
      view(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
          WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), "web-context", context.get(), nullptr)))) {
  WebKitSettings* settings = webkit_web_view_get_settings(view.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  ConnectSignals();
  watch = std::make_unique<LinkWatch>(view.get(), [this](const PageCompletion& page) {
    if (on_page_left) on_page_left(page);
  });
  widget = Glib::wrap(GTK_WIDGET(view.get()));
}

// A web process held by a page's script would notice the program's end only once the script lets go:
// it is ended with the bridge.
WebBrowser::Impl::~Impl() {
  g_signal_handlers_disconnect_by_data(view.get(), this);
  webkit_web_view_terminate_web_process(view.get());
}

void WebBrowser::Impl::ConnectSignals() {
  WebKitWebView* v = view.get();
  g_signal_connect(v, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(v, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(v, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), this);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(v, "notify::is-web-process-responsive", G_CALLBACK(OnResponsivenessChanged), this);
  g_signal_connect(v, "notify::is-loading", G_CALLBACK(OnLoadingChanged), this);
  // These two take notes and return FALSE, but for the navigations OnPolicy refuses itself and the
  // proxy's login that OnAuthenticate answers: connected before the policies, they run first.
  g_signal_connect(v, "decide-policy", G_CALLBACK(OnPolicy), this);
  g_signal_connect(v, "authenticate", G_CALLBACK(OnAuthenticate), this);

  g_signal_connect(v, "decide-policy", G_CALLBACK(DecidePolicy), nullptr);
  g_signal_connect(v, "script-dialog", G_CALLBACK(AnswerScriptDialog), nullptr);
  g_signal_connect(v, "permission-request", G_CALLBACK(DenyPermission), nullptr);
  g_signal_connect(v, "query-permission-state", G_CALLBACK(AnswerPermissionQuery), nullptr);
  g_signal_connect(v, "authenticate", G_CALLBACK(CancelAuthentication), nullptr);
  g_signal_connect(v, "create", G_CALLBACK(RefuseNewView), nullptr);
  g_signal_connect(v, "run-file-chooser", G_CALLBACK(CancelFileChooser), nullptr);
  g_signal_connect(v, "run-color-chooser", G_CALLBACK(CancelColorChooser), nullptr);
  g_signal_connect(v, "show-option-menu", G_CALLBACK(CloseOptionMenu), nullptr);
  g_signal_connect(v, "context-menu", G_CALLBACK(SuppressContextMenu), nullptr);
  g_signal_connect(v, "print", G_CALLBACK(SuppressPrint), nullptr);
  g_signal_connect(v, "show-notification", G_CALLBACK(SuppressNotification), nullptr);
  g_signal_connect(v, "enter-fullscreen", G_CALLBACK(SuppressFullscreen), nullptr);
  g_signal_connect(session.get(), "download-started", G_CALLBACK(CancelDownload), nullptr);
}

void WebBrowser::Impl::Begin(std::string address, std::string engine_address, bool inline_document,
                             std::string html) {
  watch->Leave();  // a new request leaves the page shown
  following = false;
  may_follow = false;
  leaving = false;
  follows_left = kFollowsOfAPage;
  pending = true;
  started = false;
  committed = false;
  restarting = false;
  checking = false;
  check_site.clear();
  inline_page = inline_document;
  inline_html = std::move(html);
  requested = std::move(address);
  awaited = std::move(engine_address);
  reached = false;
  retries_left = kRetriesOfADroppedLoad;
  ForgetLoad();
}

// The engine navigates to the request's own address: from here on, the events are of its load.
void WebBrowser::Impl::Reach() {
  reached = true;
  reached_at = g_get_monotonic_time();
  started = false;
  committed = false;
  login_status = 0;
  ForgetLoad();
}

// The request once more, as if it were new, but with the retries it has left.
void WebBrowser::Impl::AskAgain() {
  --retries_left;
  reached = false;
  ForgetLoad();
  if (inline_page) {
    webkit_web_view_load_html(view.get(), inline_html.c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(view.get(), awaited.c_str());
  }
}

void WebBrowser::Impl::ForgetLoad() {
  failing_uri.clear();
  reason.clear();
  dropped = false;
  main_status = 0;
  redirects = 0;
  robots_header.clear();
  displaced = false;
}

// The request is done: reported at once, or, for a page that loaded and is to be checked, once the
// check has answered.
void WebBrowser::Impl::Complete(std::string address) {
  if (!checking && !check_site.empty() && reason.empty() && !inline_page) {
    StartLinkCheck(std::move(address));
    return;
  }
  PageCompletion completion(std::move(address), !reason.empty(), reason);
  if (checking) {
    // The page had loaded; it left, crashed or was given up before the check could answer.
    completion.failed = false;
    completion.reason.clear();
  }
  if (!check_site.empty()) AddPageFacts(completion);
  // A page that went elsewhere before the check answered: the row names the page checked.
  if (checking && IsWebAddress(checked_address)) completion.final_address = checked_address;
  Deliver(std::move(completion));
}

void WebBrowser::Impl::Deliver(PageCompletion completion) {
  pending = false;
  checking = false;
  check_site.clear();
  inline_html.clear();
  ForgetLoad();
  // The handler may start the next request at once; nothing here is touched after it.
  if (on_completion) on_completion(completion);
}

void WebBrowser::Impl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self) {
  if (!self->pending) {
    // A watched page that goes on by itself to a page of its own host is followed, and that page is
    // checked once it has loaded; one that goes elsewhere is left. Which host it goes to shows only
    // at the commit: until then the view still names the page shown.
    if (event == WEBKIT_LOAD_STARTED) {
      self->following = false;
      self->may_follow = self->watch->watching();
    } else if (event == WEBKIT_LOAD_COMMITTED && self->may_follow) {
      self->may_follow = false;
      self->following =
          self->follows_left > 0 && HostOf(webkit_web_view_get_uri(view)) == self->watch->host();
      if (self->following) {
        --self->follows_left;
      } else {
        self->watch->Leave();
      }
    } else if (event == WEBKIT_LOAD_FINISHED && self->following && !webkit_web_view_is_loading(view)) {
      self->following = false;
      self->StartWatchCheck();
    }
    return;
  }
  if (!self->reached) return;
  if (self->checking) {
    // The checked page goes on by itself before the check has answered. Until the new page commits,
    // the page checked is still shown and its answer stands; then, a page of the same host is the one
    // to check, and a page elsewhere leaves this one not checked.
    if (event == WEBKIT_LOAD_STARTED) {
      self->leaving = true;
    } else if (event == WEBKIT_LOAD_COMMITTED && self->leaving) {
      self->leaving = false;
      if (self->follows_left > 0 && HostOf(webkit_web_view_get_uri(view)) == self->checked_host) {
        --self->follows_left;
        ++self->check_serial;  // the answer of the page left is dropped
        self->checking = false;
        self->started = true;
        self->committed = true;
        self->checked_address.clear();
      } else {
        self->Complete(self->requested);
      }
    }
    return;
  }
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->started = true;
      self->ForgetLoad();  // anything noted before belonged to a load that this one replaced
      break;
    case WEBKIT_LOAD_REDIRECTED:
      ++self->redirects;
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->committed = true;
      break;
    case WEBKIT_LOAD_FINISHED: {
      // Still loading at FINISHED: this load was cancelled by a newer one, which reports instead.
      if (webkit_web_view_is_loading(view)) {
        self->ForgetLoad();
        return;
      }
      if ((self->dropped || self->displaced) && self->retries_left > 0) {
        self->AskAgain();
        return;
      }
      // After a failure before the commit, the view's address is still the previous page's, or empty
      // on a first load; the failing address is the one that was asked for.
      const char* uri = webkit_web_view_get_uri(view);
      std::string address = !self->failing_uri.empty()         ? self->failing_uri
                            : (uri != nullptr && *uri != '\0') ? std::string(uri)
                                                               : self->requested;
      // A restricted port (http://host:1/ and the like) is never connected to, and WebKit says so
      // only by committing about:blank instead, without a load-failed.
      if (self->reason.empty() && !self->inline_page && address == "about:blank") {
        self->reason = "port blocked";
        address = self->requested;
      }
      self->Complete(std::move(address));
      break;
    }
  }
}

gboolean WebBrowser::Impl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                        Impl* self) {
  // A load that the checked page began by itself failed; the page checked is still shown.
  if (!self->pending || !self->reached || self->checking) return TRUE;
  self->failing_uri = failing_uri != nullptr ? failing_uri : "";
  if (!self->reason.empty()) return TRUE;  // the response or a refused redirect said more
  if (self->IsLoginOf(self->failing_uri) &&
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    self->reason = "HTTP " + std::to_string(self->login_status);
    self->main_status = self->login_status;
  } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
             self->committed && !self->inline_page) {
    // The request's page was shown and then stopped itself (window.stop()): it loaded.
    self->failing_uri.clear();
    return TRUE;
  } else if (!self->inline_page && !self->failing_uri.empty() && !IsWebAddress(self->failing_uri)) {
    // A redirect to data:, about:blank, javascript: and the like: data: and about:blank fail as a
    // blocked port, the others with words of the network library, none through the navigation policy.
    self->reason = "redirect to a non-web address";
    self->failing_uri = self->requested;
  } else if (self->redirects >= kRedirectLimit) {
    // The engine says so in English words of its own, under a code shared with other failures.
    self->reason = "too many redirects";
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !self->inline_page) {
    // G_IO_ERROR_CANCELLED comes from inside the engine: it opens a connection ahead of each
    // navigation, and when that one fails (a certificate it rejects, say) the load that was waiting for
    // it is cancelled with it, before any answer. Asked for again, the address fails or loads on its
    // own connection. When the engine gave up waiting for that connection, asking again waits as long.
    const bool gave_up = g_get_monotonic_time() - self->reached_at >= kEarlyConnectionGaveUpMicroseconds;
    if (gave_up && IsHttps(self->failing_uri)) {
      self->reason = "TLS handshake timed out";
    } else {
      self->dropped = true;
    }
  } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) && self->started &&
             !self->committed) {
    // Not cancelled by this program (a new request makes a new Begin) nor by a refused login: the page
    // shown before navigated by itself, which the engine lets stop the request's load before it asks
    // the navigation policy, which then refuses the page's navigation. The request is asked again.
    self->displaced = true;
  }
  if (self->reason.empty()) self->reason = ReasonFor(error);
  // Through a proxy, a refused connection is the proxy's: the page's own is the proxy's to report.
  if (!self->proxy_address.empty() && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
    self->reason = "proxy refused";
  }
  return TRUE;  // no stock error page: it would be a second load with a second FINISHED
}

gboolean WebBrowser::Impl::OnTlsError(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                      GTlsCertificateFlags, Impl* self) {
  if (self->pending && self->reached) {
    self->failing_uri = failing_uri != nullptr ? failing_uri : "";
    self->reason = "TLS error";
  }
  return TRUE;  // FINISHED follows without a load-failed
}

gboolean WebBrowser::Impl::OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, Impl* self) {
  if (!self->pending) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return self->DecideNavigation(decision);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !self->reached) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  // The HTTP status shows only here: a 404 or 500 page loads like any other. A 204 or 205 leaves the
  // previous page in place and fails as "Frame load interrupted"; its status says more. A 304 (the
  // program never asks conditionally) has nothing to show, and would read as a refused download.
  guint status =
      webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response_decision));
  self->main_status = status;
  // What the response says to crawlers, for the link check.
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response_decision));
  const char* robots = headers != nullptr ? soup_message_headers_get_list(headers, "X-Robots-Tag") : nullptr;
  self->robots_header = robots != nullptr ? robots : "";
  if (status >= 400 || status == SOUP_STATUS_NO_CONTENT || status == SOUP_STATUS_RESET_CONTENT ||
      status == SOUP_STATUS_NOT_MODIFIED) {
    self->reason = "HTTP " + std::to_string(status);
  } else if (IsDownload(response_decision)) {
    self->reason = "download refused";
  }
  return FALSE;  // the decision itself is DecidePolicy's
}

// While the request is on its way, the page shown before it is still alive: a script or a meta refresh
// of it may start a navigation of its own, which would replace the request. Until the request's own
// load commits, only the request itself and the server's redirects of it are let through (the frames
// of the page shown before need nothing more); after that, the new page's frames and its own moves are
// its business, as DecidePolicy decides.
gboolean WebBrowser::Impl::DecideNavigation(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!reached && uri != nullptr && awaited == uri) {
    Reach();
    return FALSE;
  }
  if (committed || (reached && webkit_navigation_action_is_redirect(action))) return FALSE;
  webkit_policy_decision_ignore(decision);
  // The engine reports the start of the request's load before it asks about anything the page does
  // next; a navigation of the page before that start has dropped the request while it was waiting for
  // its own answer from this policy.
  if (reached && !started && retries_left > 0) AskAgain();
  return TRUE;
}

// Only a note: the login itself is cancelled by CancelAuthentication. The prompt may also come from a
// subresource of another host; then the page loads anyway and the note is not used.
gboolean WebBrowser::Impl::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, Impl* self) {
  const bool for_proxy = webkit_authentication_request_is_for_proxy(request);
  // The proxy's own login is answered once with the user and password of its address; a second ask
  // means they were refused, and the login is cancelled as any other.
  if (for_proxy && self->proxy_login && !webkit_authentication_request_is_retry(request)) {
    WebKitCredential* raw = webkit_credential_new(self->proxy_user.c_str(), self->proxy_password.c_str(),
                                                  WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
    webkit_authentication_request_authenticate(request, raw);
    webkit_credential_free(raw);
    return TRUE;
  }
  if (self->pending && self->reached) {
    self->login_status = for_proxy ? 407 : 401;
    const char* host = webkit_authentication_request_get_host(request);
    self->login_host = host != nullptr ? host : "";
    self->login_port = static_cast<int>(webkit_authentication_request_get_port(request));
  }
  return FALSE;
}

bool WebBrowser::Impl::IsLoginOf(const std::string& address) const {
  if (login_status == 0) return false;
  if (login_status == 407) return true;  // the proxy's host is not the page's
  GUriPtr uri(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr) return false;
  int port = g_uri_get_port(uri.get());
  if (port < 0) port = IsHttps(address) ? 443 : 80;
  return g_ascii_strcasecmp(g_uri_get_host(uri.get()), login_host.c_str()) == 0 && port == login_port;
}

void WebBrowser::Impl::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              Impl* self) {
  // No load-failed and no FINISHED ever follow. The next request starts a new web process.
  if (!self->pending) {
    self->watch->Leave();
    return;
  }
  if (self->restarting) {
    self->restarting = false;
    self->AskAgain();
    return;
  }
  self->reason = ReasonFor(reason);
  self->Complete(self->requested);
}

void WebBrowser::Impl::Abandon(const std::string& why) {
  if (!pending) return;
  // Nothing is pending while the load stops, so the failure and the FINISHED the engine may still
  // send for it, now or later, are ignored; a web process that does not answer sends nothing at all.
  pending = false;
  // The page given up may hold its web process in a script, which stopping the load does not stop:
  // the next request would wait behind it until the watch ends the process. A process that has left a
  // probe unanswered for a second is held so; it is ended, and the engine starts a fresh one with the
  // next request. A process that answers is kept: the page was only slow to come.
  webkit_web_view_stop_loading(view.get());
  if (probe_sent_at != 0 && g_get_monotonic_time() - probe_sent_at >= kHeldMicroseconds) {
    probe_sent_at = 0;
    webkit_web_view_terminate_web_process(view.get());
  }
  const guint status = main_status;
  ForgetLoad();
  main_status = status;  // what the server answered before the page was given up
  reason = why;
  Complete(requested);
}

// The engine notices a web process that stopped answering only when it sends it a navigation, a stop
// or input, never while a page spins in its first script. So while a request is in progress the
// bridge asks the web process itself, once a second, with a script that does nothing in a world of
// its own; a probe unanswered for ten seconds, or the engine's own word that the process does not
// respond for as long, ends the process.
void WebBrowser::Impl::WatchWebProcess() {
  ++watched_request;  // a probe still unanswered goes on counting: it is the process that is watched
  if (watch_timer && !g_source_is_destroyed(watch_timer.get())) return;
  watch_timer.reset(g_timeout_source_new(kWatchIntervalMilliseconds));
  g_source_set_callback(watch_timer.get(), OnWatchTick, this, nullptr);
  g_source_attach(watch_timer.get(), nullptr);
}

gboolean WebBrowser::Impl::OnWatchTick(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->pending) return G_SOURCE_REMOVE;  // the next request starts the watch again
  const gint64 now = g_get_monotonic_time();
  if (self->probe_sent_at == 0) self->SendProbe();
  // The page shown before holds the process (a script that runs as the page is left, say), so the
  // request's own page cannot replace it: a fresh process takes the request instead.
  if (!self->committed && !self->inline_page && self->retries_left > 0 &&
      now - self->probe_sent_at >= kHeldMicroseconds) {
    self->restarting = true;
    self->probe_sent_at = 0;
    webkit_web_view_terminate_web_process(self->view.get());
    return G_SOURCE_CONTINUE;
  }
  gint64 since = self->probe_sent_at;
  if (self->unresponsive_since != 0) since = std::min(since, self->unresponsive_since);
  if (now - since >= kNotRespondingMicroseconds) self->EndUnresponsiveWebProcess();
  return G_SOURCE_CONTINUE;
}

void WebBrowser::Impl::SendProbe() {
  probe_sent_at = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(view.get(), "0", -1, "tav-watch", nullptr, probes.cancellable.get(),
                                      OnProbeAnswered, new ProbeTag{this, watched_request});
}

void WebBrowser::Impl::OnProbeAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeTag> tag(static_cast<ProbeTag*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  // Cancelled only when the bridge is gone. Any other answer, an error included (the process ended),
  // means the probe is no longer waiting.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  tag->self->probe_sent_at = 0;
}

void WebBrowser::Impl::OnResponsivenessChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    self->unresponsive_since = 0;
  } else if (self->unresponsive_since == 0) {
    self->unresponsive_since = g_get_monotonic_time();
  }
}

void WebBrowser::Impl::EndUnresponsiveWebProcess() {
  const bool had_request = pending;
  pending = false;  // the termination reports nothing of its own
  probe_sent_at = 0;
  unresponsive_since = 0;
  webkit_web_view_terminate_web_process(view.get());  // the next request starts a new one
  if (!had_request) return;
  const guint status = main_status;
  ForgetLoad();
  main_status = status;
  reason = "web process not responding";
  Complete(requested);
}

// The page has loaded: the check runs in a script world of its own (see link_check.js), and its answer
// completes the request. A later request, Abandon, the page leaving or the web process ending makes the
// answer come too late; it is then dropped.
void WebBrowser::Impl::StartLinkCheck(std::string address) {
  checking = true;
  ++check_serial;
  leaving = false;
  const char* uri = webkit_web_view_get_uri(view.get());
  checked_host = HostOf(uri);
  checked_address = uri != nullptr ? uri : "";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "site", g_variant_new_string(check_site.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "request", g_variant_new_double(watched_request));
  g_variant_builder_add(&arguments, "{sv}", "robotsHeader", g_variant_new_string(robots_header.c_str()));
  const std::string_view script = LinkCheckScript();
  webkit_web_view_call_async_javascript_function(
      view.get(), script.data(), static_cast<gssize>(script.size()), g_variant_builder_end(&arguments),
      kLinkCheckWorld, nullptr, checks.cancellable.get(), OnLinksChecked,
      new CheckTag{this, watched_request, check_serial, std::move(address)});
}

void WebBrowser::Impl::OnLinksChecked(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CheckTag> tag(static_cast<CheckTag*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> answer(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the bridge is gone
  Impl* self = tag->self;
  if (!self->pending || !self->checking || tag->request != self->watched_request ||
      tag->serial != self->check_serial) {
    return;
  }
  PageCompletion completion(std::move(tag->address), false, "");
  self->AddPageFacts(completion);
  ReadCheckAnswer(answer.get(), completion);
  // The check goes on watching a page it could answer for, until the page is left.
  if (completion.finding != LinkFinding::kNotChecked) {
    completion.watched = true;
    self->watch->Watch(tag->request, completion, self->check_site, self->checked_host);
    // The page has begun to go on already: where to shows at the commit.
    self->may_follow = self->leaving;
  }
  self->Deliver(std::move(completion));
}

// The check of the page a watched page went on to; its answer goes to the watch.
void WebBrowser::Impl::StartWatchCheck() {
  ++check_serial;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "site", g_variant_new_string(watch->site().c_str()));
  g_variant_builder_add(&arguments, "{sv}", "request", g_variant_new_double(watch->request()));
  g_variant_builder_add(&arguments, "{sv}", "robotsHeader", g_variant_new_string(""));
  const std::string_view script = LinkCheckScript();
  webkit_web_view_call_async_javascript_function(
      view.get(), script.data(), static_cast<gssize>(script.size()), g_variant_builder_end(&arguments),
      kLinkCheckWorld, nullptr, checks.cancellable.get(), OnWatchChecked,
      new CheckTag{this, watch->request(), check_serial, ""});
}

void WebBrowser::Impl::OnWatchChecked(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CheckTag> tag(static_cast<CheckTag*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> answer(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the bridge is gone
  Impl* self = tag->self;
  if (self->pending || tag->serial != self->check_serial || !answer) return;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  self->watch->Offer(tag->request, answer.get(), uri != nullptr ? uri : "");
}

// The main resource's status, the address the view shows after redirects (none when the page failed
// before it was shown), and the title of a page that loaded.
void WebBrowser::Impl::AddPageFacts(PageCompletion& completion) const {
  completion.http_status = static_cast<int>(main_status);
  const char* uri = webkit_web_view_get_uri(view.get());
  // Until a failed request's page is shown, the view still names the page before it.
  const bool shown = !completion.failed || committed;
  if (shown && failing_uri.empty() && uri != nullptr && IsWebAddress(uri)) completion.final_address = uri;
  // A failed page's title may not have come yet when it fails; only a shown page's is waited for.
  const char* title = webkit_web_view_get_title(view.get());
  if (!completion.failed && title != nullptr) completion.title = title;
}

// A target that differs from the page shown only in its fragment is a navigation within that page: the
// engine asks the navigation policy for it and then only says that it is no longer loading, with no
// load event at all.
void WebBrowser::Impl::OnLoadingChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  if (!self->pending || !self->reached || self->started || webkit_web_view_is_loading(view)) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && self->awaited == uri) self->Complete(uri);
}

WebBrowser::WebBrowser() : impl_(std::make_unique<Impl>()) {}

WebBrowser::~WebBrowser() = default;

Gtk::Widget& WebBrowser::widget() { return *impl_->widget; }

void WebBrowser::SetCompletionHandler(std::function<void(const PageCompletion&)> handler) {
  impl_->on_completion = std::move(handler);
}

void WebBrowser::SetPageLeftHandler(std::function<void(const PageCompletion&)> handler) {
  impl_->on_page_left = std::move(handler);
}

void WebBrowser::Navigate(const std::string& address) {
  if (!IsWebAddress(address)) throw RequestRefused("not an http or https address: " + address);
  // The request names the address as the engine writes it (host in lower case and punycode, the rest
  // percent-encoded), which is how its navigation policy will name it.
  GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(EncodeNonAscii(address).c_str()));
  impl_->Begin(address, webkit_uri_request_get_uri(request.get()), false, "");
  webkit_web_view_load_request(impl_->view.get(), request.get());
  impl_->WatchWebProcess();
}

void WebBrowser::NavigateAndCheck(const std::string& address, const std::string& site) {
  Navigate(address);
  impl_->check_site = site;
}

void WebBrowser::SetProxy(const ProxyAddress& proxy) {
  // A SOCKS proxy takes its login from the address itself; an HTTP proxy asks for it (OnAuthenticate).
  const bool socks = proxy.scheme.rfind("socks", 0) == 0;
  std::string address = proxy.WithoutCredentials();
  if (socks && proxy.has_credentials) {
    GCharPtr user(g_uri_escape_string(proxy.user.c_str(), nullptr, FALSE));
    GCharPtr password(g_uri_escape_string(proxy.password.c_str(), nullptr, FALSE));
    address.insert(proxy.scheme.size() + 3, std::string(user.get()) + ":" + password.get() + "@");
  }
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(address.c_str(), nullptr);
  webkit_network_session_set_proxy_settings(impl_->session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  impl_->proxy_address = proxy.WithoutCredentials();
  impl_->proxy_login = !socks && proxy.has_credentials;
  impl_->proxy_user = proxy.user;
  impl_->proxy_password = proxy.password;
}

void WebBrowser::NavigateInline(const std::string& page) {
  if (page.compare(0, kInlinePrefix.size(), kInlinePrefix) != 0) {
    throw RequestRefused("an inline page must begin with \"about:\"");
  }
  // With no base address the page is about:blank, which is also the address of its completion.
  webkit_web_view_load_html(impl_->view.get(), page.c_str() + kInlinePrefix.size(), nullptr);
  impl_->Begin("about:blank", "about:blank", true, page.substr(kInlinePrefix.size()));
  impl_->WatchWebProcess();
}

void WebBrowser::Abandon(const std::string& reason) { impl_->Abandon(reason); }

}  // namespace tav
