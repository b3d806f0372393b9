#include "engine/busy_page_watch.h"

namespace tav {
namespace {

constexpr gint64 kBusyMicroseconds = gint64{60} * G_USEC_PER_SEC;
constexpr guint kTickSeconds = 5;

}  // namespace

void BusyPageWatch::Start() {
  samples_.clear();
  timer_.reset(g_timeout_source_new_seconds(kTickSeconds));
  g_source_set_callback(timer_.get(), OnTick, this, nullptr);
  g_source_attach(timer_.get(), nullptr);
}

void BusyPageWatch::Stop() {
  timer_.reset();
  samples_.clear();
}

gboolean BusyPageWatch::OnTick(gpointer data) {
  auto* self = static_cast<BusyPageWatch*>(data);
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
