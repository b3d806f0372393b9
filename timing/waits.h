#pragma once

#include <cstdint>

namespace tav {

// The wait after each request, in seconds: the normal one, and the one while Extra Slow is ticked.
inline constexpr std::int64_t kNormalWait = 20;
inline constexpr std::int64_t kExtraSlowWait = 3600;

// The seconds a request is given before it is abandoned, unless its step's wait ends later, when
// nothing else is asked for.
inline constexpr int kDefaultPageTimeout = 60;

}  // namespace tav
