#include "engine/process_watch.h"

#include <algorithm>
#include <utility>

#include "engine/memory_caps.h"
#include "run/memory_bounds.h"

namespace tav {
namespace {

constexpr guint kTickMilliseconds = 1000;
constexpr gint64 kHeldMicroseconds = G_USEC_PER_SEC;
constexpr gint64 kNotRespondingMicroseconds = gint64{10} * G_USEC_PER_SEC;
// The share of the time since the probe that a process stuck in a script spends on the processor at
// least. Half, not all: an endless loop on a machine that runs other work beside it gets less than a
// whole core.
constexpr double kSpinningShareOfTheTime = 0.5;

// The script world of the probes.
constexpr const char* kWatchWorld = "tav-watch";

}  // namespace

ProcessWatch::ProcessWatch(WebKitWebView* view, ViewProcess& process, std::function<bool()> in_progress,
                           std::function<void(Findings)> on_findings)
    : view_(view),
      process_(process),
      in_progress_(std::move(in_progress)),
      on_findings_(std::move(on_findings)) {}

ProcessWatch::~ProcessWatch() = default;

void ProcessWatch::Start() {
  if (timer_ && !g_source_is_destroyed(timer_.get())) return;
  timer_.reset(g_timeout_source_new(kTickMilliseconds));
  g_source_set_callback(timer_.get(), OnTick, this, nullptr);
  g_source_attach(timer_.get(), nullptr);
}

void ProcessWatch::SetResponsive(bool responsive) {
  if (responsive) {
    unresponsive_since_ = 0;
  } else if (unresponsive_since_ == 0) {
    unresponsive_since_ = g_get_monotonic_time();
  }
}

void ProcessWatch::EndProcess() {
  probe_sent_at_ = 0;
  webkit_web_view_terminate_web_process(view_);
}

void ProcessWatch::EndUnresponsiveProcess() {
  unresponsive_since_ = 0;
  EndProcess();
}

void ProcessWatch::EndProcessIfHeld() {
  if (probe_sent_at_ != 0 && g_get_monotonic_time() - probe_sent_at_ >= kHeldMicroseconds) EndProcess();
}

gboolean ProcessWatch::OnTick(gpointer data) {
  auto* self = static_cast<ProcessWatch*>(data);
  if (!self->in_progress_()) return G_SOURCE_REMOVE;  // the next request starts the watch again
  const gint64 now = g_get_monotonic_time();
  if (self->probe_sent_at_ == 0) self->SendProbe();
  gint64 since = self->probe_sent_at_;
  if (self->unresponsive_since_ != 0) since = std::min(since, self->unresponsive_since_);
  Findings findings;
  findings.held = now - self->probe_sent_at_ >= kHeldMicroseconds;
  findings.not_responding = now - since >= kNotRespondingMicroseconds;
  if ((findings.held || findings.not_responding) && !self->SpinsOnTheProcessor(now)) findings = {};
  findings.over_memory_limit = OwnMemoryMbOf(self->process_.Pid()) > kWebProcessMemoryLimitMb;
  // The handler may end the request and start the next one; the watch goes on ticking for it.
  self->on_findings_(findings);
  return G_SOURCE_CONTINUE;
}

// Where the processes cannot be found, the time alone decides. Where the figure is of another
// process than the one at the probe (the view's process has told which it is since), it is taken as
// the probe's, and the share counts from now.
bool ProcessWatch::SpinsOnTheProcessor(gint64 now) {
  if (probe_processor_.seconds < 0) return true;
  const ViewProcess::Sample used = process_.ProcessorTime();
  if (used.seconds < 0) return true;
  if (used.source != probe_processor_.source) {
    probe_processor_ = used;
    probe_processor_at_ = now;
    return false;
  }
  const double elapsed = static_cast<double>(now - probe_processor_at_) / G_USEC_PER_SEC;
  return used.seconds - probe_processor_.seconds >= kSpinningShareOfTheTime * elapsed;
}

void ProcessWatch::SendProbe() {
  probe_sent_at_ = g_get_monotonic_time();
  probe_processor_ = process_.ProcessorTime();
  probe_processor_at_ = probe_sent_at_;
  webkit_web_view_evaluate_javascript(view_, "0", -1, kWatchWorld, nullptr, probes_.cancellable.get(),
                                      OnProbeAnswered, this);
}

void ProcessWatch::OnProbeAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  // Cancelled only when the watch is gone. Any other answer, an error included (the process ended),
  // means the probe is no longer waiting.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<ProcessWatch*>(data)->probe_sent_at_ = 0;
}

}  // namespace tav
