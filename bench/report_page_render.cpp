// How long the real engine takes to show report pages opened from the disk: from the request to the
// end of the load, and to the answer of a script that needs the whole page laid out (its height).
// Each page is loaded three times in a window of 1180 x 900; the best time counts.
//
// Usage: xvfb-run -a build/rel/bench/report_page_render PAGE.html...

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void RunUntil(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_page_render PAGE.html...\n");
    return 2;
  }
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 900);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", webkit_network_session_new_ephemeral(), nullptr));
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &loaded);
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path page = std::filesystem::absolute(argv[i]);
    double best_load = 1e9;
    double best_layout = 1e9;
    for (int round = 0; round < 3; ++round) {
      webkit_web_view_load_uri(view, "about:blank");
      loaded = false;
      RunUntil(loaded);
      loaded = false;
      const Clock::time_point start = Clock::now();
      const std::string uri = "file://" + page.string();
      webkit_web_view_load_uri(view, uri.c_str());
      RunUntil(loaded);
      const Clock::time_point load = Clock::now();
      bool answered = false;
      webkit_web_view_evaluate_javascript(
          view, "document.body.scrollHeight", -1, nullptr, nullptr, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer done) {
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value != nullptr) g_object_unref(value);
            *static_cast<bool*>(done) = true;
          },
          &answered);
      RunUntil(answered);
      best_load = std::min(best_load, Seconds(start, load));
      best_layout = std::min(best_layout, Seconds(start, Clock::now()));
    }
    std::printf("%s: %.2f MB, loaded in %.2f s, laid out in %.2f s\n", page.filename().c_str(),
                static_cast<double>(std::filesystem::file_size(page)) / 1e6, best_load, best_layout);
  }
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
