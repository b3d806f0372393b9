#include "engine/busy_page_watch.h"

namespace tav {
namespace {

constexpr gint64 kBusyMicroseconds = gint64{60} * G_USEC_PER_SEC;
constexpr gint64 kTickMicroseconds = gint64{5} * G_USEC_PER_SEC;

// The ticks fall on whole multiples of five seconds of the monotonic clock, the same moments for the
// watch of every view: the program wakes once for all of them, not once for each.
gint64 NextTick() { return (g_get_monotonic_time() / kTickMicroseconds + 1) * kTickMicroseconds; }

gboolean DispatchTick(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }

GSourceFuncs* TickFunctions() {
  static GSourceFuncs functions = [] {
    GSourceFuncs made{};
    made.dispatch = DispatchTick;
    return made;
  }();
  return &functions;
}

}  // namespace

void BusyPageWatch::Start() {
  samples_.clear();
  timer_.reset(g_source_new(TickFunctions(), sizeof(GSource)));
  g_source_set_ready_time(timer_.get(), NextTick());
  g_source_set_callback(timer_.get(), OnTick, this, nullptr);
  g_source_attach(timer_.get(), nullptr);
}

void BusyPageWatch::Stop() {
  timer_.reset();
  samples_.clear();
}

gboolean BusyPageWatch::OnTick(gpointer data) {
  auto* self = static_cast<BusyPageWatch*>(data);
  g_source_set_ready_time(self->timer_.get(), NextTick());
  const ViewProcess::Sample sample = self->process_.ProcessorTime();
  if (sample.seconds < 0) return G_SOURCE_CONTINUE;
  const double used = sample.seconds;
  const gint64 now = g_get_monotonic_time();
  auto& samples = self->samples_;
  // Figures of another process tell nothing of the time between: the samples begin again.
  if (sample.source != self->source_) samples.clear();
  self->source_ = sample.source;
  samples.emplace_back(now, used);
  while (samples.size() > 2 && now - samples[1].first >= kBusyMicroseconds) samples.erase(samples.begin());
  const gint64 span = now - samples.front().first;
  const double busy = used - samples.front().second;
  if (span >= kBusyMicroseconds && busy > static_cast<double>(span) / G_USEC_PER_SEC) {
    samples.clear();
    webkit_web_view_terminate_web_process(self->view_);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace tav
