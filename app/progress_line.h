#pragma once

#include <memory>

#include "run/run_progress.h"

namespace tav {

// The progress line of a run with a report, on stdout, over `targets` lines of web.txt for each site.
// It goes by real time: a minute between lines is a minute for whoever watches. With `any_order`
// (several pages in flight) its sites may interleave.
std::unique_ptr<RunProgress> MakeProgressLine(long targets, bool any_order);

}  // namespace tav
