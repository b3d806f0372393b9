#pragma once

#include <optional>
#include <string>

#include "run/controls.h"
#include "run/run_state.h"

namespace tav {

// Start's check of what to work on, the same for every run: the site typed into the site box, or in
// Multi Site mode the next site of site.txt (the site box is then emptied and shown). Nothing, and
// nothing changed, when there is no such site: with no site typed there is nothing to append to the
// prefixes, and after a finished Multi Site run there is no site left to start from.
std::optional<std::string> StartSite(const RunState& state, Controls& controls);

}  // namespace tav
