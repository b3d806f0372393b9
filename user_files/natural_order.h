#pragma once

#include <string_view>

namespace tav {

// Whether `a` comes before `b` as people sort names: a run of digits counts as its number ("s2"
// before "s10", "s02" beside "s2"), letters A-Z as a-z; other bytes, those of UTF-8 letters among
// them, by their value. Names that are equal so are ordered by their bytes, so that the order is
// total and the same on every machine.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace tav
