#pragma once

#include <cstdint>
#include <string>

namespace tav {

// A count as it is joined to a text: decimal, with one leading blank when it is not negative, so 12 is
// " 12" and -3 is "-3".
std::string NumberText(std::int64_t n);

}  // namespace tav
