#pragma once

#include <cstdint>
#include <string>

#include "pages/number_text.h"
#include "run/browser.h"

namespace tav {

// The status line while a page is requested, before it completes.
inline constexpr const char* kLoadPageCaption = "Load page";

// The status line once the page of `target` has completed (no target for the end page, whose run has
// passed its last one).
inline std::string CompletionCaption(const PageCompletion& page, const std::string& target) {
  return page.failed ? "Load failed: " + page.reason : "Back link generated " + target;
}

// The total of back links: the requests made so far.
inline std::string BacklinkTotalCaption(std::int64_t count) {
  return "Total backlinks: " + NumberText(count);
}

// Why a request was given up at its deadline, `seconds` whole seconds after it was made.
inline std::string NoAnswerReason(std::int64_t seconds) {
  return "no answer in " + std::to_string(seconds) + " s";
}

}  // namespace tav
