#pragma once

#include <string_view>

namespace tav {

// The text of engine/link_check.js: the body of a function of the arguments `site`, `request`,
// `robotsHeader` and `frame`, that answers whether the page shown (or a frame of it) links to the site
// and then watches it (see the file for the answer's form and the watch's messages).
std::string_view LinkCheckScript();

}  // namespace tav
