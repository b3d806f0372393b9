#pragma once

#include <webkit/webkit.h>

namespace tav {

// Leaves the view's back-forward list with its current entry only, as a fresh window's first page has
// it: history.length is 1, and there is nothing to go back or forward to. The page shown stays as it
// is; the entry keeps what it holds (its address, its state object). Called as a page commits, before
// any of its scripts can ask for the length. Nothing when the list holds no current entry or the
// engine's saved form of it cannot be read.
void KeepOnlyTheCurrentEntry(WebKitWebView* view);

}  // namespace tav
