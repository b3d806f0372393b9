#pragma once

#include <cstdint>
#include <string>

namespace tav {

// The two pages the program shows without loading anything from the web. Each is a page text: "about:"
// followed directly by a whole HTML document, without line breaks.

// The intro page shown at startup: where to get the program, the link rows of site_links.h, and what
// the two options do.
std::string BuildIntroPage();

// The finish page of a Multi Site run: "Создано <backlinks> back линков на <services> сайтах", both
// numbers written as NumberText.
std::string BuildFinishPage(std::int64_t backlinks, std::int64_t services);

}  // namespace tav
