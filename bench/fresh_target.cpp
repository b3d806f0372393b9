// What it costs a page that every target starts as a fresh private window: the time from asking the
// view's network session to forget what the pages before left (cookies, web storage, IndexedDB, cache
// storage, caches) to the moment the next request may go, after a page that left all of them and
// after a page that left nothing. Each page is loaded in a silent view, as the program's, from a
// loopback server.
//
// Usage: xvfb-run -a build/test/bench/fresh_target [rounds]   (default 40)

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/session_forgetting.h"
#include "engine/silent_view.h"
#include "process/quiet_environment.h"
#include "tests/gui/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;

void Iterate() { g_main_context_iteration(nullptr, FALSE); }

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void OnLoad(WebKitWebView*, WebKitLoadEvent event, bool* finished) {
  if (event == WEBKIT_LOAD_FINISHED) *finished = true;
}

struct Figures {
  double median = 0;
  double max = 0;
};

Figures Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  tav::SetQuietEnvironment();
  g_setenv("GTK_A11Y", "none", TRUE);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run it under xvfb-run\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  tav::testing::LoopbackServer server;
  tav::SilentView silent = tav::MakeSilentView();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(silent.view.get()));
  gtk_window_present(GTK_WINDOW(window));
  bool finished = false;
  g_signal_connect(silent.view.get(), "load-changed", G_CALLBACK(OnLoad), &finished);
  tav::SessionForgetting forgetting(silent.session.get());

  std::vector<double> after_state, after_nothing;
  for (int round = 0; round < rounds; ++round) {
    for (const bool leave : {true, false}) {
      server.ClearRequests();
      finished = false;
      const std::string path =
          leave ? "/leave-state?" + std::to_string(round) : "/page/p" + std::to_string(round);
      webkit_web_view_load_uri(silent.view.get(), server.Url(path).c_str());
      const bool loaded =
          WaitFor([&] { return finished && (!leave || server.ReceivedPrefix("/page/state-left")); }, 20);
      if (!loaded) {
        std::fprintf(stderr, "round %d: %s did not load\n", round, path.c_str());
        return 1;
      }
      bool done = false;
      const auto start = Clock::now();
      forgetting.Forget([&] { done = true; });
      if (!WaitFor([&] { return done; }, 20)) {
        std::fprintf(stderr, "round %d: the session did not forget\n", round);
        return 1;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      (leave ? after_state : after_nothing).push_back(ms);
    }
  }
  const Figures state = Of(after_state), nothing = Of(after_nothing);
  std::printf(
      "%d rounds: forgetting after a page that left cookies and storage: median %.2f ms, max %.2f ms; "
      "after a page that left nothing: median %.2f ms, max %.2f ms\n",
      rounds, state.median, state.max, nothing.median, nothing.max);
  gtk_window_destroy(GTK_WINDOW(window));
  Iterate();
  return 0;
}
