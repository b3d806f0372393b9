/*
 * Turns the program's memory bounds into engine settings and adds two checks made from outside the
 * engine. Both caps are built by NewSettings and differ only in their limit; the builder's result
 * belongs to the caller, which frees it after handing it over. The response check uses headers
 * alone, and the process check reads procfs.
 */
#include "engine/memory_caps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/memory_bounds.h"

namespace tav {
namespace {

constexpr double kPollSeconds = 5;

// Below the limit the engine only frees what it can spare (caches, a collection of the script heap)
// from 33 % and 50 % of it on; at the limit it ends the process.
WebKitMemoryPressureSettings* NewSettings(int limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(limit_mb));
  // The thresholds are fractions of the limit: for 1000 MB they fall at 330, 500 and 1000 MB.
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

}  // namespace

WebKitWebContext* NewMemoryCappedWebContext() {
  WebKitMemoryPressureSettings* settings = NewSettings(kWebProcessMemoryLimitMb);
  // The property takes a copy.
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

void CapNetworkProcessMemory() {
  // The initializer of a local static runs once, at the first call, even with several threads.
  static const bool capped = [] {
    WebKitMemoryPressureSettings* settings = NewSettings(kNetworkProcessMemoryLimitMb);
    webkit_network_session_set_memory_pressure_settings(settings);  // takes a copy
    webkit_memory_pressure_settings_free(settings);
    return true;
  }();
  (void)capped;
}

bool IsResponseTooLarge(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
    return false;
  // The product is computed in goffset, which has 64 bits; a length exactly at the limit still
  // passes.
  constexpr goffset kLimit = goffset{kResponseSizeLimitMb} * 1024 * 1024;
  return soup_message_headers_get_content_length(headers) > kLimit;
}

double OwnMemoryMbOf(int pid) {
  // A 0 is never over a limit, so ProcessWatch does not count an unknown process as too large.
  if (pid <= 0) return 0;
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  double kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "RssAnon:", 8) == 0) {
      // strtod skips the blanks and stops at the unit: "RssAnon:   20480 kB" gives 20480, returned
      // as 20 MB.
      kb = std::strtod(line + 8, nullptr);
      break;
    }
  }
  std::fclose(status);
  return kb / 1024;
}

}  // namespace tav
