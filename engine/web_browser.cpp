#include "engine/web_browser.h"

#include <webkit/webkit.h>

#include <string_view>
#include <utility>

#include "engine/busy_page_watch.h"
#include "engine/engine_errors.h"
#include "engine/fresh_history.h"
#include "engine/link_check.h"
#include "engine/memory_caps.h"
#include "engine/process_watch.h"
#include "engine/proxy_login.h"
#include "engine/session_forgetting.h"
#include "engine/silent_view.h"
#include "engine/view_process.h"
#include "engine/web_address.h"
#include "platform/glib_holders.h"
#include "process/private_folder.h"
#include "run/checked_site.h"
#include "tracking/link_watch.h"
#include "tracking/request_tracker.h"

namespace tav {
namespace {

constexpr std::string_view kInlinePrefix = "about:";

Microseconds Now() { return Microseconds(g_get_monotonic_time()); }

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The host of an address, in lower case, or "" when it has none.
std::string HostOf(const std::string& address) {
  GCharPtr lower(g_ascii_strdown(HostAndPortOf(address).host.c_str(), -1));
  return lower.get();
}

// Whether `host` (as HostOf gives it) is the host of `site` (as typed: a host, perhaps followed by a
// path, in either spelling of an international name) or a subdomain of it.
bool IsSiteHost(std::string host, const std::string& site) {
  // A port is not part of the host: the site's page on any port is the site's.
  std::string name(SiteHost(site));
  GCharPtr ascii(g_hostname_to_ascii(name.c_str()));
  if (!ascii) return false;
  GCharPtr lower(g_ascii_strdown(ascii.get(), -1));
  name = lower.get();
  for (std::string* text : {&name, &host}) {
    if (!text->empty() && text->back() == '.') text->pop_back();
  }
  return !name.empty() && (host == name || host.ends_with("." + name));
}

// What a row says of a load that was held back.
std::string HeldBackNote(const std::string& address) { return "held back on its way to " + address; }

// A download is an object of its own, made later; its refusal needs no bridge either.
void RefuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(CancelDownloadDestination), nullptr);
}

}  // namespace

// The bridge: it owns the parts, turns every engine signal into a plain event for one of them and
// does what the request tracker answers.
struct WebBrowser::Impl {
  explicit Impl(SilentView made);
  ~Impl();

  void ConnectSignals();
  void Request(const std::string& address, std::string site);
  void LoadRequested(unsigned request);
  void Do(Next next);
  void RequestLeft();
  void LoadAgain();
  void Describe(Delivery& delivery) const;
  void Deliver(Delivery delivery);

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
  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, Impl* self);
  static void OnAddressChanged(WebKitWebView* view, GParamSpec*, Impl* self);
  static void OnResponsivenessChanged(WebKitWebView* view, GParamSpec*, Impl* self);
  static void OnCheckMessage(WebKitUserContentManager* manager, JSCValue* message, Impl* self);
  static gboolean OnHeaderAsked(WebKitUserContentManager* manager, JSCValue* message,
                                WebKitScriptMessageReply* reply, Impl* self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, Impl* self);

  SilentView engine;
  WebKitWebView* view;            // engine's
  Gtk::Widget* widget = nullptr;  // gtkmm's wrapper of `view`; the view owns it
  std::function<void(const PageCompletion&)> on_completion;
  std::function<void(const PageCompletion&)> on_page_left;
  std::function<void(const std::string&)> on_request_left;
  std::function<bool(const std::string&)> may_go;
  RequestTracker tracker;
  LinkWatch shown;
  ProxyLogin proxy;
  ViewProcess process;
  SessionForgetting forgetting;
  unsigned forgetting_for = 0;   // the request that waits for the session to forget, or 0
  bool history_to_trim = false;  // the request's page has not committed yet
  // These two go before the view: no late answer of theirs reaches a bridge that is gone.
  ProcessWatch watch;
  LinkCheck check;
  BusyPageWatch busy;
};

WebBrowser::Impl::Impl(SilentView made)
    : engine(std::move(made)),
      view(engine.view.get()),
      forgetting(engine.session.get()),
      watch(
          view, process, [this] { return tracker.in_progress(); },
          [this](ProcessWatch::Findings findings) {
            Do(findings.over_memory_limit ? tracker.OnProcessOverMemoryLimit()
                                          : tracker.OnWatch(findings.held, findings.not_responding));
          }),
      check(view, [this](unsigned request,
                         LinkAnswer answer) { Do(tracker.OnCheckAnswered(request, std::move(answer))); }),
      busy(view, process) {
  ConnectSignals();
  widget = Glib::wrap(GTK_WIDGET(view));
}

// A web process held by a page's script would notice the program's end only once the script lets go:
// it is ended with the bridge. The refusals stay with the view.
WebBrowser::Impl::~Impl() {
  g_signal_handlers_disconnect_by_data(view, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
  webkit_web_view_terminate_web_process(view);
}

// Every signal of the engine, each connected once, in one place. The policy and the login are the
// bridge's: its handlers take their notes and then decide (DecidePolicy, CancelLogin), so the answer
// does not depend on the order of connection. The refusals of the other signals are the silent
// view's.
void WebBrowser::Impl::ConnectSignals() {
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsivenessChanged), this);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(OnLoadingChanged), this);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitleChanged), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(OnAddressChanged), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnPolicy), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(webkit_web_view_get_user_content_manager(view),
                   (std::string("script-message-received::") + LinkCheck::kMessageHandler).c_str(),
                   G_CALLBACK(OnCheckMessage), this);
  g_signal_connect(webkit_web_view_get_user_content_manager(view),
                   (std::string("script-message-with-reply-received::") + LinkCheck::kHeaderHandler).c_str(),
                   G_CALLBACK(OnHeaderAsked), this);

  for (const Refusal& refusal : ViewRefusals())
    g_signal_connect(view, refusal.signal, refusal.handler, nullptr);
  g_signal_connect(engine.session.get(), "download-started", G_CALLBACK(RefuseDownload), nullptr);
}

void WebBrowser::Impl::Request(const std::string& address, std::string site) {
  if (!IsWebAddress(address)) throw RequestRefused("not an http or https address: " + address);
  // The request names the address as the engine writes it (host in lower case and punycode, the rest
  // percent-encoded), which is how its navigation policy will name it.
  GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(EncodeNonAscii(address).c_str()));
  busy.Stop();
  Do(tracker.Begin({address, webkit_uri_request_get_uri(request.get()), false, "", std::move(site)}));
  history_to_trim = true;
  check.CheckFrames(tracker.request().check_site, shown.Begin());
  // Each target starts with nothing the pages before left in the session; until the session has
  // forgotten, the request waits, as it would for a busy engine.
  forgetting_for = tracker.request_number();
  forgetting.Forget([this, number = forgetting_for] { LoadRequested(number); });
  watch.Start();
  // The sandbox leaves a folder for every web process it started, also for those the engine swaps
  // out on a cross-site navigation, which end with no signal to the view; the folders of ended ones
  // go now, so that a run across many sites does not fill the runtime folder.
  RemoveSandboxFoldersOfEndedProcesses();
}

// The request `request` is asked of the engine, unless it was given up or replaced meanwhile.
void WebBrowser::Impl::LoadRequested(unsigned request) {
  forgetting_for = 0;
  if (request != tracker.request_number() || tracker.phase() != RequestTracker::Phase::kAwaiting) return;
  webkit_web_view_load_uri(view, tracker.request().engine_address.c_str());
}

// What the tracker answered. Each delivery comes last: the completion handler may start the next
// request at once.
void WebBrowser::Impl::Do(Next next) {
  switch (next.action) {
    case Action::kNothing:
      break;
    case Action::kLoadAgain:
      LoadAgain();
      break;
    case Action::kStartCheck:
    case Action::kStartEarlyCheck:
      check.Start(tracker.request().check_site, tracker.check_number(), tracker.watch_number(),
                  tracker.robots_header());
      break;
    case Action::kDeliver:
      Deliver(std::move(next.delivery));
      break;
    case Action::kStopAndDeliver:
      // Nothing is in progress while the load stops, so the failure and the finish the engine may
      // still send for it, now or later, are ignored; a web process that does not answer sends nothing.
      webkit_web_view_stop_loading(view);
      watch.EndProcessIfHeld();
      Deliver(std::move(next.delivery));
      break;
    case Action::kRestartProcess:
      watch.EndProcess();
      break;
    case Action::kEndProcessAndDeliver:
      watch.EndUnresponsiveProcess();  // the next request starts a new one
      Deliver(std::move(next.delivery));
      break;
    case Action::kCheckFollowed:
      shown.Follow(tracker.watch_number());
      check.Start(tracker.checked_site(), tracker.check_number(), tracker.watch_number(), "");
      break;
    case Action::kFollowedAnswer:
      Describe(next.delivery);
      shown.Replace(next.delivery.completion);
      break;
    case Action::kLeavePage:
      if (std::optional<PageCompletion> page = shown.Leave(); page && on_page_left) on_page_left(*page);
      break;
  }
}

void WebBrowser::Impl::LoadAgain() {
  if (forgetting_for == tracker.request_number()) return;  // it is asked for once forgotten
  const RequestTracker::Request& request = tracker.request();
  if (request.inline_page) {
    webkit_web_view_load_html(view, request.html.c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(view, request.engine_address.c_str());
  }
}

// A failed page's title may not have come yet when it fails; only a shown page's is waited for.
void WebBrowser::Impl::Describe(Delivery& delivery) const {
  if (!delivery.describe_page) return;
  PageCompletion& completion = delivery.completion;
  const char* uri = webkit_web_view_get_uri(view);
  if (delivery.page_shown && uri != nullptr && IsWebAddress(uri)) completion.final_address = uri;
  const char* title = webkit_web_view_get_title(view);
  if (!completion.failed && !delivery.title_read && title != nullptr) completion.title = title;
}

void WebBrowser::Impl::Deliver(Delivery delivery) {
  Describe(delivery);
  PageCompletion completion = std::move(delivery.completion);
  if (completion.watched) shown.Watch(tracker.watch_number(), completion);
  // Before the handler, which may start the next request at once.
  if (!tracker.request().inline_page) busy.Start();
  if (on_completion) on_completion(completion);
}

// At the start of a load and at each redirect, the view's address is that of the request that left
// (the engine's own rule for its address), whoever started the load.
void WebBrowser::Impl::RequestLeft() {
  if (!on_request_left) return;
  const std::string address = TextOrEmpty(webkit_web_view_get_uri(view));
  if (!address.empty()) on_request_left(address);
}

void WebBrowser::Impl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->RequestLeft();
      self->Do(self->tracker.OnLoadStarted());
      break;
    case WEBKIT_LOAD_REDIRECTED:
      self->RequestLeft();
      self->tracker.OnLoadRedirected();
      break;
    case WEBKIT_LOAD_COMMITTED: {
      // Each target starts as a fresh window does: its page is the one entry of its history, with
      // no earlier target's page to go back to, and history.length is 1 from its first script on.
      if (self->history_to_trim && self->tracker.in_progress()) {
        self->history_to_trim = false;
        KeepOnlyTheCurrentEntry(view);
      }
      const std::string address = TextOrEmpty(webkit_web_view_get_uri(view));
      const std::string host = HostOf(address);
      const bool on_site = IsSiteHost(host, self->tracker.checked_site());
      self->shown.MainFrameCommitted(on_site, address);
      self->Do(self->tracker.OnLoadCommitted(host, on_site));
      if (self->tracker.phase() == RequestTracker::Phase::kCommitted) self->shown.Committed();
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->Do(self->tracker.OnLoadFinished(webkit_web_view_is_loading(view),
                                            TextOrEmpty(webkit_web_view_get_uri(view))));
      break;
  }
}

gboolean WebBrowser::Impl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                        Impl* self) {
  LoadFailure load;
  load.failing_address = TextOrEmpty(failing_uri);
  load.web_address = IsWebAddress(load.failing_address);
  load.https = IsHttps(load.failing_address);
  HostAndPort host = HostAndPortOf(load.failing_address);
  load.host = std::move(host.host);
  load.port = host.port;
  load.error = LoadErrorOf(error);
  load.failure = FailureOf(error);
  load.now = Now();
  self->tracker.OnLoadFailed(load);
  return TRUE;  // no stock error page: it would be a second load with a second finish
}

gboolean WebBrowser::Impl::OnTlsError(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                      GTlsCertificateFlags, Impl* self) {
  self->tracker.OnTlsError(TextOrEmpty(failing_uri));
  return TRUE;  // the finish follows without a load-failed
}

gboolean WebBrowser::Impl::OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, Impl* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string address =
        TextOrEmpty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    const bool redirect = webkit_navigation_action_is_redirect(action);
    // Each target starts as a fresh window does, with no page to go back to: going back or forward
    // would show an earlier target's page (asking its service again) in this target's turn.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const bool own_load = self->tracker.phase() == RequestTracker::Phase::kAwaiting &&
                          address == self->tracker.request().engine_address;
    Next next = self->tracker.OnNavigation(address, redirect, Now());
    if (!next.refuse_navigation && !own_load && self->may_go && !self->may_go(address)) {
      webkit_policy_decision_ignore(decision);
      if (redirect) self->tracker.OnRedirectHeld(HeldBackNote(address));
      self->shown.HeldBack(HeldBackNote(address));
      return TRUE;
    }
    if (!next.refuse_navigation) {
      // A watched page that sends the browser to the site has forwarded it there, also when no page
      // of the site is shown after.
      if (IsSiteHost(HostOf(address), self->tracker.checked_site())) self->shown.SentToSite(address);
      DecidePolicy(decision, type);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    self->Do(std::move(next));
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    DecidePolicy(decision, type);
    return TRUE;
  }
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  // What the response says to crawlers, for the link check: every value of the header. The policy is
  // asked for the document of every frame too, before the frame's check can ask for it.
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const std::string robots =
      TextOrEmpty(headers != nullptr ? soup_message_headers_get_list(headers, "X-Robots-Tag") : nullptr);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    self->tracker.OnResponse(static_cast<int>(webkit_uri_response_get_status_code(response)),
                             IsDownload(response_decision), robots);
    // Refused before its body is read, the load fails as interrupted by the policy.
    if (IsResponseTooLarge(response)) {
      self->tracker.OnResponseTooLarge();
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  } else {
    self->check.FrameResponded(TextOrEmpty(webkit_uri_response_get_uri(response)), robots);
  }
  DecidePolicy(decision, type);
  return TRUE;
}

// The proxy's own login is answered; any other is noted and cancelled.
gboolean WebBrowser::Impl::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, Impl* self) {
  if (self->proxy.Answer(request)) return TRUE;
  self->tracker.OnLoginAsked(NoteOf(request));
  CancelLogin(request);
  return TRUE;
}

void WebBrowser::Impl::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              Impl* self) {
  self->Do(self->tracker.OnProcessEnded(FailureOf(reason)));
}

void WebBrowser::Impl::OnLoadingChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  if (webkit_web_view_is_loading(view)) return;
  self->Do(self->tracker.OnLoadingStopped(TextOrEmpty(webkit_web_view_get_uri(view))));
}

void WebBrowser::Impl::OnTitleChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  self->shown.Titled(TextOrEmpty(webkit_web_view_get_title(view)));
}

// The view's address changes as a load starts, is redirected and commits, and within the page shown:
// history.pushState, replaceState, going back or forward within it, a fragment. The engine tells of a
// load's start only once it says it is loading, so an address that changes while nothing loads and
// no request is in progress is the page's own: the row's final address is where the page stands
// when it is left.
void WebBrowser::Impl::OnAddressChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  if (self->tracker.in_progress() || webkit_web_view_is_loading(view)) return;
  const std::string address = TextOrEmpty(webkit_web_view_get_uri(view));
  if (IsWebAddress(address)) self->shown.AddressChanged(address);
}

gboolean WebBrowser::Impl::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, Impl* self) {
  return self->process.Offer(message) ? TRUE : FALSE;
}

void WebBrowser::Impl::OnResponsivenessChanged(WebKitWebView* view, GParamSpec*, Impl* self) {
  self->watch.SetResponsive(webkit_web_view_get_is_web_process_responsive(view));
}

void WebBrowser::Impl::OnCheckMessage(WebKitUserContentManager*, JSCValue* message, Impl* self) {
  std::optional<LinkCheck::Message> posted = LinkCheck::ReadMessage(message);
  if (!posted) return;
  if (posted->frame.empty()) {
    self->shown.Offer(posted->request, posted->answer);
  } else {
    self->shown.OfferFromFrame(posted->request, std::move(posted->answer), posted->frame);
  }
}

gboolean WebBrowser::Impl::OnHeaderAsked(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, Impl* self) {
  self->check.AnswerHeader(message, reply);
  return TRUE;
}

WebBrowser::WebBrowser() : impl_(std::make_unique<Impl>(MakeSilentView())) {}

WebBrowser::WebBrowser(Beside beside)
    : impl_(std::make_unique<Impl>(MakeSilentViewBeside(beside.first.impl_->engine))) {}

WebBrowser::~WebBrowser() = default;

Gtk::Widget& WebBrowser::widget() { return *impl_->widget; }

void WebBrowser::SetCompletionHandler(std::function<void(const PageCompletion&)> handler) {
  impl_->on_completion = std::move(handler);
}

void WebBrowser::SetRequestLeftHandler(std::function<void(const std::string&)> handler) {
  impl_->on_request_left = std::move(handler);
}

void WebBrowser::SetNavigationGate(std::function<bool(const std::string&)> gate) {
  impl_->may_go = std::move(gate);
}

void WebBrowser::SetPageLeftHandler(std::function<void(const PageCompletion&)> handler) {
  impl_->on_page_left = std::move(handler);
}

void WebBrowser::LeaveShownPage() {
  // A page still loading (an image that never comes) that was seen is shown as much as a loaded one.
  impl_->Do(impl_->tracker.GiveBackWhatItShowed(Now()));
  if (std::optional<PageCompletion> page = impl_->shown.Leave(); page && impl_->on_page_left) {
    page->left_at_end = true;
    impl_->on_page_left(*page);
  }
}

void WebBrowser::Navigate(const std::string& address) { impl_->Request(address, ""); }

void WebBrowser::NavigateAndCheck(const std::string& address, const std::string& site) {
  // An empty site (an empty line of the site list) names no host, so nothing on a page is its link or
  // its name; its pages are checked all the same, so that their rows say what they showed. "/" is such
  // a site (a path without a host), where an empty one would ask for no check.
  std::string checked = CheckedSite(site);
  impl_->Request(address, checked.empty() ? std::string(1, '/') : std::move(checked));
}

void WebBrowser::SetProxy(const ProxyAddress& proxy) {
  impl_->proxy.Use(impl_->engine.session.get(), proxy);
  impl_->tracker.SetThroughProxy(impl_->proxy.in_use());
}

void WebBrowser::NavigateInline(const std::string& page) {
  if (page.compare(0, kInlinePrefix.size(), kInlinePrefix) != 0) {
    throw RequestRefused("an inline page must begin with \"about:\"");
  }
  // With no base address the page is about:blank, which is also the address of its completion.
  impl_->check.CheckFrames("", 0);
  webkit_web_view_load_html(impl_->view, page.c_str() + kInlinePrefix.size(), nullptr);
  impl_->busy.Stop();
  impl_->Do(
      impl_->tracker.Begin({"about:blank", "about:blank", true, page.substr(kInlinePrefix.size()), ""}));
  impl_->watch.Start();
  RemoveSandboxFoldersOfEndedProcesses();
}

void WebBrowser::Abandon(const std::string& reason) { impl_->Do(impl_->tracker.Abandon(reason, Now())); }

double WebBrowser::WebProcessMemoryMb() { return OwnMemoryMbOf(impl_->process.Pid()); }

void WebBrowser::EndWebProcess() {
  if (!impl_->tracker.in_progress()) webkit_web_view_terminate_web_process(impl_->view);
}

}  // namespace tav
