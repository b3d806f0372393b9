#pragma once

// TAV_VERSION, the program's version, comes from the build: every target that links tav_version has it.

namespace tav {

// The caption of the program's window, with the version; tests and benchmarks find the window by it.
inline constexpr const char kWindowTitle[] = "SEO Back link generator TAV ver " TAV_VERSION;

}  // namespace tav
