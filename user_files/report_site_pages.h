#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "user_files/atomic_file.h"
#include "user_files/report_page.h"
#include "user_files/report_row.h"
#include "user_files/report_tally.h"

namespace tav {

// Reads the rows of the reports again, in the same order, handing each to the function it is given.
using RowSource = std::function<void(const std::function<void(ReportRow&&)>&)>;

// The name of a page of a site's rows beside the report page `page_name` (a file name, no folder):
//   <page_name without .html>.site-<number>[.<part>]-<the site's name, made safe>.html
// `number` is the site's place on the page from 1, with at least three digits (as many as `count`
// needs); `part` counts from 0, and only a part after the first is named. The site's name keeps its
// ASCII letters, digits, '.', '-' and '_', up to 60 of them, each other byte becoming '_': no name
// holds a '/', so every page stays in the report page's folder, and the number keeps two sites apart.
std::string SitePageName(const std::string& page_name, std::size_t number, std::size_t count,
                         std::size_t part, const std::string& site);

// Writes the pages of a report too big for one: a page of the rows of each site (more than one for a
// site whose rows pass `page_bytes`), beside `html_path` and named by SitePageName, then the overview
// at `html_path`: every site's figures, its name linking to its pages, the dead services with their
// reasons, and the services that failed for the most sites. `sites` is the order of the sites (indexes
// in `tally`); `read` reads the rows that made `tally` once more. Every page is written as
// WriteFileAtomically writes, never over one of `keep`, the overview last, so that its links lead to
// pages that are there. Throws AtomicFileError, or what `read` throws.
void WriteSitePages(const ReportTally& tally, const std::vector<std::size_t>& sites, const RowSource& read,
                    const std::string& html_path, const ReportPageFacts& facts,
                    const std::vector<KeptFile>& keep, std::uint64_t page_bytes);

}  // namespace tav
