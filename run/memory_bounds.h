#pragma once

namespace tav {

// The bounds that keep one page from taking the machine's memory. No ordinary page comes near them:
// a light page's web process holds 40 to 80 MB of its own, one that built a 5 MB document and 200 MB
// of script objects about 300 MB at its height.

// A web process whose footprint passes this is ended by the engine, with its page.
inline constexpr int kWebProcessMemoryLimitMb = 1000;

// A web process that still holds more than this of its own (resident memory not shared with other
// processes) when its page is left is ended before the next request, which starts a fresh one: the
// memory a heavy page took stays with its process after the page has gone.
inline constexpr int kWebProcessKeptMemoryMb = 150;

// A main resource whose Content-Length says more than this is refused before its body is read.
inline constexpr int kResponseSizeLimitMb = 100;

// The network process, shared by every view, is ended by the engine past this footprint: a response
// without a length streamed without end would otherwise gather there.
inline constexpr int kNetworkProcessMemoryLimitMb = 1500;

}  // namespace tav
