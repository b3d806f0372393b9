#pragma once

#include <chrono>
#include <string>

namespace tav {

// The report's text for a moment: ISO 8601 local time in whole seconds with the offset from UTC that
// the local time zone (TZ) has at that moment, for example 2026-12-22T10:04:05+01:00. A fraction of
// a second is dropped.
std::string ReportTime(std::chrono::system_clock::time_point moment);

}  // namespace tav
