#pragma once

#include <webkit/webkit.h>

#include <functional>

#include "engine/view_process.h"
#include "platform/glib_holders.h"

namespace tav {

// The watch over the view's web process while a request is in progress. The engine notices a web
// process that stopped answering only when it sends it a navigation, a stop or input, never while a
// page spins in its first script; so the watch asks the process itself, once a second, with a script
// that does nothing in a world of its own, and reports what it finds at each tick. A probe still
// unanswered when the next request starts goes on counting: it is the process that is watched.
class ProcessWatch {
 public:
  // Each holds only while the process has spent at least half of the time since the probe on the
  // processor, as a script in an endless loop does, or where its processor time cannot be found: one
  // that a busy machine gives little of it is slow, not stuck, and its page is given the time up to its
  // deadline.
  struct Findings {
    bool held = false;            // a probe has gone unanswered for a second
    bool not_responding = false;  // for ten seconds, or the engine has said so for as long
    // The process holds more than kWebProcessMemoryLimitMb of its own. The engine ends such a process
    // by itself, but it looks from the process's main thread, which a page that parses or runs
    // without pause keeps from looking; the watch looks from outside.
    bool over_memory_limit = false;
  };

  // `in_progress` says whether a request is still in progress; the ticks stop at the first that finds
  // none. `on_findings` gets the findings of every tick. `process` tells the processor time of the
  // view's web process; it outlives the watch.
  ProcessWatch(WebKitWebView* view, ViewProcess& process, std::function<bool()> in_progress,
               std::function<void(Findings)> on_findings);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // A request is in progress: ticks once a second, unless they are going on already.
  void Start();
  // The engine's own word on the process, from its is-web-process-responsive property.
  void SetResponsive(bool responsive);

  // Ends the web process; the engine starts a fresh one with the next load.
  void EndProcess();
  // Ends the web process that stopped answering, forgetting what the engine said of it.
  void EndUnresponsiveProcess();
  // Ends the web process if it has left a probe unanswered for a second: the page given up holds it
  // in a script, which stopping the load does not stop, and the next request would wait behind it. A
  // process that answers is kept: the page was only slow to come.
  void EndProcessIfHeld();

 private:
  static gboolean OnTick(gpointer data);
  static void OnProbeAnswered(GObject* view, GAsyncResult* result, gpointer data);
  void SendProbe();
  bool SpinsOnTheProcessor(gint64 now);

  WebKitWebView* view_;
  ViewProcess& process_;
  std::function<bool()> in_progress_;
  std::function<void(Findings)> on_findings_;
  gint64 probe_sent_at_ = 0;             // monotonic time of the unanswered probe, or 0
  ViewProcess::Sample probe_processor_;  // the web process's processor time then, or since it told
  gint64 probe_processor_at_ = 0;        // monotonic time of that figure
  gint64 unresponsive_since_ = 0;        // since when the engine says the process does not respond, or 0
  GSourcePtr timer_;
  CancelOnDestroy probes_;
};

}  // namespace tav
