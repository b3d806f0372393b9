#pragma once

#include <optional>
#include <string>

namespace tav {

// Opens the toolkit's display, as the window will need it. Returns nothing when it opens, else one
// line for the user saying that no display was found and how to run the program without one.
std::optional<std::string> DisplayProblem();

}  // namespace tav
