#pragma once

#include <webkit/webkit.h>

#include <span>

#include "platform/glib_holders.h"

namespace tav {

// The engine objects of the browser pane: an ephemeral network session, a web context that keeps no
// idle web processes and ends one that takes too much memory (engine/memory_caps.h), and a view on them that
// opens no window by itself and whose pages get no service workers. The view holds references to the session
// and the context, so they live as long as it does.
struct SilentView {
  GObjectPtr<WebKitNetworkSession> session;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitWebView> view;
};
SilentView MakeSilentView();

// A view on the web context of `other`, in a web process of its own: it is not related to `other`'s
// view, so a page that crashes or spins in one of them leaves the other alone. It has an ephemeral
// network session of its own, so that what its pages leave there never reaches the other's pages.
SilentView MakeSilentViewBeside(const SilentView& other);

// A handler that keeps the pane silent: it answers, cancels or refuses what would open a dialog, a
// permission prompt, a new window, a file or colour chooser, a menu, a print dialog, a notification,
// full screen or a download. The handlers need no state, so they are connected with no data and stay
// connected for as long as the view lives, also if it outlives the bridge. The policy and the login
// are the bridge's signals: it takes its notes and then decides with DecidePolicy and CancelLogin.
struct Refusal {
  const char* signal;
  GCallback handler;
};

// The refusals of the view's signals, in the order they are to be connected.
std::span<const Refusal> ViewRefusals();

// The pane's decision on a policy question: a navigation is used, a new window is refused, and a
// response (in every frame) is shown unless it would be a download.
void DecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Cancels a login that a page asks for, so that no prompt opens and the load fails at once.
void CancelLogin(WebKitAuthenticationRequest* request);

// Cancels a download before it gets a file name, for its "decide-destination" signal: downloads that
// bypass the response policy (a link with a download attribute) never write anything.
gboolean CancelDownloadDestination(WebKitDownload* download, gchar* suggested_name, gpointer);

// A response the engine would turn into a download instead of showing it.
bool IsDownload(WebKitResponsePolicyDecision* decision);

}  // namespace tav
