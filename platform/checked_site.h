#pragma once

#include <string>
#include <string_view>

namespace tav {

// The site as the link check reads it, from the site as the user gave it (typed in the window, a line
// of the site list, --site): without the blanks around it and without a leading "http://" or
// "https://" in any case, so that "http://Example.org/" is checked as "Example.org/" and " example.org"
// as "example.org". What is left is a host, perhaps with a port and a path. The request itself is made
// with the site as given; only the check reads it this way. A site that is nothing but blanks and a
// scheme stays as given.
std::string CheckedSite(std::string_view given);

}  // namespace tav
