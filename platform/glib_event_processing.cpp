#include "platform/glib_event_processing.h"

#include <glib.h>

#include <cmath>

#include "platform/glib_holders.h"

namespace tav {
namespace {

// Enough for every burst of events a window produces, and still a bound if a source is ready every time
// it is asked (an idle that adds itself again), so that a wait can never turn into a busy loop here.
constexpr int kMaxDispatchesPerCall = 1000;

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

GlibEventProcessing::GlibEventProcessing(double speed) : speed_(speed) {}

bool GlibEventProcessing::ProcessEvents(double max_wait) {
  if (ending_) return false;
  GMainContext* context = g_main_context_default();
  int dispatched = 0;
  while (dispatched < kMaxDispatchesPerCall && g_main_context_pending(context)) {
    g_main_context_iteration(context, FALSE);
    ++dispatched;
    if (ending_) return false;
  }
  if (dispatched == 0 && max_wait > 0) {
    // Sleep in poll() until the next event or the end of the wait. The wake-up source is our own, so it
    // cannot be mistaken for, or remove, anybody else's.
    double milliseconds = std::ceil(max_wait / speed_ * 1000.0);
    guint timeout = milliseconds >= G_MAXUINT ? G_MAXUINT : static_cast<guint>(milliseconds);
    GSourcePtr wake(g_timeout_source_new(timeout));
    g_source_set_callback(wake.get(), WakeUp, nullptr, nullptr);
    g_source_attach(wake.get(), context);
    g_main_context_iteration(context, TRUE);
  }
  return !ending_;
}

}  // namespace tav
