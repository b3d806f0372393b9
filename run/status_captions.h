#pragma once

#include <string>

#include "run/browser.h"

namespace tav {

// The status line while a page is requested, before it completes.
inline constexpr const char* kLoadPageCaption = "Load page";

// The status line once the page of `target` has completed (no target for the end page, whose run has
// passed its last one).
inline std::string CompletionCaption(const PageCompletion& page, const std::string& target) {
  return page.failed ? "Load failed: " + page.reason : "Back link generated " + target;
}

}  // namespace tav
