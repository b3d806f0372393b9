#pragma once

namespace tav {

// The range that --page-timeout allows, in seconds; without the option the run keeps its
// kDefaultPageTimeout.
inline constexpr int kShortestPageTimeout = 1;
inline constexpr int kLongestPageTimeout = 86400;

// The range that --parallel allows: how many pages a run may have in flight at once.
inline constexpr int kFewestSlots = 1;
inline constexpr int kMostSlots = 32;

}  // namespace tav
