#include "engine/session_forgetting.h"

#include <memory>
#include <utility>

namespace tav {
namespace {

struct Pending {
  GObjectPtr<GCancellable> cancellable;
  std::function<void()> done;
};

}  // namespace

void SessionForgetting::Forget(std::function<void()> done) {
  g_cancellable_cancel(cancellable_.get());
  cancellable_.reset(g_cancellable_new());
  auto* pending =
      new Pending{GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
  webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session_),
                                    WEBKIT_WEBSITE_DATA_ALL, 0, cancellable_.get(), OnCleared, pending);
}

// Called also when cancelled; then the owner may be gone. A clear that fails leaves nothing to do
// but go on: the page is asked for all the same.
void SessionForgetting::OnCleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* raw_error = nullptr;
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &raw_error);
  GErrorPtr error(raw_error);
  if (g_cancellable_is_cancelled(pending->cancellable.get())) return;
  pending->done();
}

}  // namespace tav
