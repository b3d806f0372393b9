#pragma once

#include <webkit/webkit.h>

#include <utility>
#include <vector>

#include "engine/view_process.h"
#include "platform/glib_holders.h"

namespace tav {

// The watch over a web page shown after its request has completed. The page stays for the rest of
// the wait, up to an hour with Extra Slow, and its scripts and Workers run on. One that keeps its web
// processes on more than one core on average for a minute is ended with its process: the pane goes
// blank, nothing is reported (no request is in progress), and the next request starts a new process
// at its own time, as after a given-up page, so it is not held up. The samples are the view's own web
// process's processor time, every five seconds, at the same moments for every view (one wake-up for
// all of them); the pages of the views beside it count for nothing.
class BusyPageWatch {
 public:
  // `process` tells the processor time of the view's web process; it outlives the watch.
  BusyPageWatch(WebKitWebView* view, ViewProcess& process) : view_(view), process_(process) {}

  // A web page whose request has completed is shown: the samples begin.
  void Start();
  // A request begins: the page shown is no longer watched.
  void Stop();

 private:
  static gboolean OnTick(gpointer data);

  WebKitWebView* view_;
  ViewProcess& process_;
  int source_ = 0;  // whose processor time the samples are (ViewProcess::Sample::source)
  GSourcePtr timer_;
  std::vector<std::pair<gint64, double>> samples_;  // monotonic time and processor seconds, oldest first
};

}  // namespace tav
