#pragma once

#include <string>
#include <string_view>

namespace tav {

// The site as the link check and the placeholders of a web.txt line read it, from the site as the user
// gave it (typed in the window, a line of the site list, --site): without the blanks around it and
// without a leading "http://" or "https://" in any case, so that "http://Example.org/" is read as
// "Example.org/" and " example.org" as "example.org". What is left is a host, perhaps with a port and a
// path. A line without placeholders is followed by the site as given, byte for byte. A site that is
// nothing but blanks and a scheme stays as given.
std::string CheckedSite(std::string_view given);

// The host of a site as CheckedSite gives it: up to its first '/', '?' or '#', and there up to a ':'
// that starts a port, outside the brackets of an IPv6 address.
std::string_view SiteHost(std::string_view site);

// Whether the site as given begins, after its blanks, with "https://" in any case.
bool SiteSaysHttps(std::string_view given);

}  // namespace tav
