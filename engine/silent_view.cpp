#include "engine/silent_view.h"

#include <string_view>
#include <utility>

#include "engine/engine_features.h"
#include "engine/memory_caps.h"
#include "engine/view_process.h"

namespace tav {
namespace {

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

GtkWidget* RefuseNewView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void DecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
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
}

// Returning TRUE without cancelling, as the documentation suggests, leaves the load hanging for ever.
// Cancelled, the load fails with WEBKIT_NETWORK_ERROR_CANCELLED.
void CancelLogin(WebKitAuthenticationRequest* request) { webkit_authentication_request_cancel(request); }

namespace {

gboolean CancelFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);  // otherwise the request stays pending for ever
  return TRUE;
}

gboolean CancelColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// The menu signals take two arguments more than the others: a handler shared with them would read
// its data from the wrong place.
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
  WebKitWebContext* context = NewMemoryCappedWebContext();
  // Each web process tells its views which process it is (see ViewProcess).
  const std::string modules = ViewProcess::ExtensionsFolder();
  if (!modules.empty()) webkit_web_context_set_web_process_extensions_directory(context, modules.c_str());
  return context;
}

const Refusal kViewRefusals[] = {
    {"script-dialog", G_CALLBACK(AnswerScriptDialog)},
    {"permission-request", G_CALLBACK(DenyPermission)},
    {"query-permission-state", G_CALLBACK(AnswerPermissionQuery)},
    {"create", G_CALLBACK(RefuseNewView)},
    {"run-file-chooser", G_CALLBACK(CancelFileChooser)},
    {"run-color-chooser", G_CALLBACK(CancelColorChooser)},
    {"show-option-menu", G_CALLBACK(CloseOptionMenu)},
    {"context-menu", G_CALLBACK(SuppressContextMenu)},
    {"print", G_CALLBACK(SuppressPrint)},
    {"show-notification", G_CALLBACK(SuppressNotification)},
    {"enter-fullscreen", G_CALLBACK(SuppressFullscreen)},
};

}  // namespace

namespace {

SilentView MakeView(SilentView made) {
  made.view.reset(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", made.session.get(),
                                     "web-context", made.context.get(), nullptr))));
  WebKitSettings* settings = webkit_web_view_get_settings(made.view.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A worker one page registers would answer the later requests of its origin, also those of other
  // targets, and clearing an ephemeral session does not remove it: the pages get no service workers
  // at all, which can be turned off only before the view's first load.
  constexpr std::string_view kNoWorkers[] = {"ServiceWorkers"};
  TurnFeaturesOff(settings, kNoWorkers);
  return made;
}

}  // namespace

SilentView MakeSilentView() {
  SilentView made;
  CapNetworkProcessMemory();
  made.session.reset(webkit_network_session_new_ephemeral());
  made.context.reset(NewWebContext());
  return MakeView(std::move(made));
}

SilentView MakeSilentViewBeside(const SilentView& other) {
  SilentView made;
  made.session.reset(webkit_network_session_new_ephemeral());
  made.context.reset(WEBKIT_WEB_CONTEXT(g_object_ref(other.context.get())));
  return MakeView(std::move(made));
}

std::span<const Refusal> ViewRefusals() { return kViewRefusals; }

gboolean CancelDownloadDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

// A Content-Disposition of "attachment" makes a download even of a type WebKit can show, such as
// text/html.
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

}  // namespace tav
