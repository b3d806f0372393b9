#pragma once

#include <webkit/webkit.h>

namespace tav {

// The engine's side of the memory bounds (run/memory_bounds.h).

// A web context whose web processes the engine ends once their footprint passes
// kWebProcessMemoryLimitMb: the view then gets "web-process-terminated" with
// WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT. The engine looks at the footprint every 5 s; its
// default, every 30 s, lets a page that allocates without end reach tens of gigabytes first, and each
// look costs the web process some milliseconds of processor time, so twice a second cost each one
// about 0.8 % of a core. While a page loads the process watch reads the process's own memory each
// second as well.
WebKitWebContext* NewMemoryCappedWebContext();

// Caps the footprint of the network process at kNetworkProcessMemoryLimitMb. The engine takes the
// setting only before the first network session is made; later calls do nothing.
void CapNetworkProcessMemory();

// Whether a response's Content-Length says more than kResponseSizeLimitMb. A response without a
// length is not judged here: what it brings stays in the web process, which the cap above ends.
bool IsResponseTooLarge(WebKitURIResponse* response);

// The resident memory that the process `pid` holds of its own (not shared with other processes,
// nor mapped from files), in MB; 0 when it cannot be read. It is readable also for a sandboxed web
// process, whose other memory figures are not.
double OwnMemoryMbOf(int pid);

}  // namespace tav
