/*
 * Formats a moment as local time, taking the UTC offset from the same broken-down time as the
 * date.
 */
#include "user_files/report_time.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace tav {

std::string ReportTime(std::chrono::system_clock::time_point moment) {
  // floor goes to the earlier second even before 1970.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
  struct tm local {};
  ::tzset();
  ::localtime_r(&seconds, &local);
  // strftime's %z gives +0100; ISO 8601's extended form wants the colon.
  const long offset_minutes = std::labs(local.tm_gmtoff) / 60;
  // The sign is printed apart from the absolute offset: -12600 seconds give 210 minutes, hence
  // "-03:30".
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_gmtoff < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
  return text;
}

}  // namespace tav
