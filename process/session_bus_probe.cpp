#include "process/session_bus_probe.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <memory>

#include "platform/glib_holders.h"

namespace tav {
namespace {

// A question given up is cancelled, and its answer (the cancellation) is waited for this long at most:
// until it comes, GDBus's worker thread still handles the connection and reads the environment, which
// the start goes on to change, and a getenv beside a setenv in another thread can crash.
constexpr guint kCancelGraceMilliseconds = 2000;

// What the question has come to. It lives on the heap: if even the cancelled question's answer does not
// come in time, its callback runs never (nothing iterates the question's context again), so the state
// it points at is left to it.
struct Probe {
  bool over = false;      // answered, given up, or the grace after the cancel ran out
  bool answered = false;  // the connection's callback has run
  GDBusConnection* connection = nullptr;
};

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  probe->answered = true;
  probe->over = true;
}

gboolean EndProbe(gpointer data) {
  static_cast<Probe*>(data)->over = true;
  return G_SOURCE_REMOVE;
}

GSource* Attach(GSource* source, GMainContext* context, Probe* probe) {
  g_source_set_callback(source, EndProbe, probe, nullptr);
  g_source_attach(source, context);
  return source;
}

}  // namespace

// g_bus_get_sync would wait for ever on a bus that never answers, and would make the process's own bus
// connection wait with it: every later ask for the session bus joins the one in progress. So the
// question goes on a connection of its own, asked asynchronously in a main context of its own, and is
// given up at the time limit or at an ending signal: then it is cancelled, and its end waited for.
bool SessionBusAnswers(double seconds) {
  GError* failure = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
  GErrorPtr error(failure);
  if (!address) return false;

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto* probe = new Probe;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable.get(), OnConnected, probe);
  GSourcePtr limit(Attach(g_timeout_source_new(static_cast<guint>(seconds * 1000)), context, probe));
  GSourcePtr term(Attach(g_unix_signal_source_new(SIGTERM), context, probe));
  GSourcePtr interrupt(Attach(g_unix_signal_source_new(SIGINT), context, probe));
  GSourcePtr hangup(Attach(g_unix_signal_source_new(SIGHUP), context, probe));
  while (!probe->over) g_main_context_iteration(context, TRUE);
  limit.reset();
  term.reset();
  interrupt.reset();
  hangup.reset();

  if (!probe->answered) {
    g_cancellable_cancel(cancellable.get());
    probe->over = false;
    GSourcePtr grace(Attach(g_timeout_source_new(kCancelGraceMilliseconds), context, probe));
    while (!probe->over) g_main_context_iteration(context, TRUE);
  }
  const bool bus_answers = probe->connection != nullptr;
  if (bus_answers) {
    g_dbus_connection_close_sync(probe->connection, nullptr, nullptr);
    g_object_unref(probe->connection);
  }
  if (probe->answered) delete probe;
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return bus_answers;
}

}  // namespace tav
