#pragma once

#include <webkit/webkit.h>

#include "platform/failure_words.h"

namespace tav {

// The engine's failures in the terms of the failure words.

// The failure a load's error names. The engine hands on the network library's errors with their own
// domain, so a refused connection arrives as G_IO_ERROR_CONNECTION_REFUSED, not as a WebKit error.
// An error of no known kind is named in the engine's own words.
Failure FailureOf(const GError* error);

Failure FailureOf(WebKitWebProcessTerminationReason reason);

}  // namespace tav
