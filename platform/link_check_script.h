#pragma once

#include <string_view>

namespace tav {

// The text of platform/link_check.js: the body of a function of one argument, `site`, that answers
// whether the page shown links to the site, as a JSON text (see the file for the answer's form).
std::string_view LinkCheckScript();

}  // namespace tav
