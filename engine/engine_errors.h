#pragma once

#include <webkit/webkit.h>

#include "tracking/failure_words.h"
#include "tracking/request_tracker.h"

namespace tav {

// The engine's failures in the terms of the failure words and of the request tracker.

// The failure a load's error names. The engine hands on the network library's errors with their own
// domain, so a refused connection arrives as G_IO_ERROR_CONNECTION_REFUSED, not as a WebKit error.
// An error of no known kind is named in the engine's own words.
Failure FailureOf(const GError* error);

// Which of the errors the request tracker tells apart `error` is.
LoadError LoadErrorOf(const GError* error);

Failure FailureOf(WebKitWebProcessTerminationReason reason);

}  // namespace tav
