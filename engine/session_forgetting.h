#pragma once

#include <webkit/webkit.h>

#include <functional>

#include "platform/glib_holders.h"

namespace tav {

// Makes a view's network session forget what the pages before left in it, so that each target starts
// as a fresh private window would: cookies, local and session storage, IndexedDB, cache storage, the
// HTTP caches and the rest of the session's website data go. Service workers are not among them: on
// an ephemeral session the engine keeps a registered worker whatever is cleared, so the views never
// have them (MakeSilentView). What the run set itself, the proxy, stays.
class SessionForgetting {
 public:
  explicit SessionForgetting(WebKitNetworkSession* session) : session_(session) {}
  // Nothing is called back once it is gone.
  ~SessionForgetting() { g_cancellable_cancel(cancellable_.get()); }
  SessionForgetting(const SessionForgetting&) = delete;
  SessionForgetting& operator=(const SessionForgetting&) = delete;

  // Forgets, then calls `done` on the main loop; a newer call takes the place of one not done yet,
  // whose `done` is never called.
  void Forget(std::function<void()> done);

 private:
  static void OnCleared(GObject* manager, GAsyncResult* result, gpointer data);

  WebKitNetworkSession* session_;  // the view's, which outlives this
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
};

}  // namespace tav
