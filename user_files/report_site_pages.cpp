/*
 * Writes a large report as pages for its sites and an overview that links to them. LatestLines
 * reads the rows a second time, renders the latest one of each site and service and spills it to
 * the disk, so that memory holds the text of one page at a time rather than of the whole report.
 * PartsOf then cuts a site's rows into pages, SitePageName names them, and the lines are read back
 * in the order of the cells. The tally must be complete before this begins and stay unchanged,
 * because pointers to its cells are kept throughout.
 */
#include "user_files/report_site_pages.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "user_files/report_page_parts.h"
#include "user_files/spilled_text.h"

namespace tav {

namespace {

using Cell = ReportTally::Cell;
// The dead services, each with its reasons and how many sites gave each.
using DeadReasons = std::vector<std::pair<std::size_t, const std::map<std::string, std::size_t>*>>;

// The services that failed for the most sites shown on the overview, and a dead service's reasons.
constexpr std::size_t kMostFailed = 50;
constexpr std::size_t kReasonsShown = 10;
constexpr std::size_t kSafeNameLimit = 60;

// The rows of one page of a site: cells [begin, end) of the site's in order.
struct Part {
  // Numbers of cells in the site's list, `end` being one past the last; the parts follow one
  // another without a gap.
  std::size_t begin = 0;
  std::size_t end = 0;
  OutcomeCounts counts;
};

// A site's rows cut into pages of at most `page_bytes` (a row longer than that has a page of its own).
std::vector<Part> PartsOf(const std::vector<const Cell*>& cells, std::uint64_t page_bytes) {
  // There is one part from the start, so a site without cells would still get a page.
  std::vector<Part> parts(1);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // A new part begins only when the current one has a row, so an oversized row does not leave an
    // empty page before it. With a limit of 100, rows of 60, 50, 120 and 10 bytes give four pages:
    // 110, 170 and 130 each pass the limit. Only the rows are counted, not the head and end of the
    // page.
    if (bytes + cells[i]->bytes > page_bytes && parts.back().end > parts.back().begin) {
      parts.push_back({i, i, {}});
      bytes = 0;
    }
    parts.back().end = i + 1;
    parts.back().counts.Add(CountedRow(cells[i]->outcome, cells[i]->followed));
    bytes += cells[i]->bytes;
  }
  return parts;
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  // Only the letters of `text` are made lower case, so `end` must be given in lower case.
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// "Report.HTML" gives "Report"; a name with another ending is kept whole.
std::string Stem(const std::string& page_name) {
  for (const std::string_view end : {".html", ".htm"}) {
    if (EndsWithIgnoringCase(page_name, end)) return page_name.substr(0, page_name.size() - end.size());
  }
  return page_name;
}

std::string SafeName(const std::string& site) {
  std::string name;
  for (const char c : site) {
    // The limit counts bytes, and so does the replacing: a letter of two UTF-8 bytes becomes "__".
    if (name.size() == kSafeNameLimit) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    name += kept ? c : '_';
  }
  return name;
}

std::string Reasons(const std::map<std::string, std::size_t>& reasons) {
  std::vector<std::pair<std::string, std::size_t>> by_count(reasons.begin(), reasons.end());
  // The map hands the reasons over in the order of their text, and the stable sort keeps that
  // order among equal counts, so the same report gives the same page.
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  for (std::size_t i = 0; i < by_count.size() && i < kReasonsShown; ++i) {
    if (!text.empty()) text += "; ";
    text += (by_count[i].first.empty() ? std::string("no reason") : HtmlEscaped(by_count[i].first)) + " (" +
            std::to_string(by_count[i].second) + (by_count[i].second == 1 ? " site)" : " sites)");
  }
  // With 12 different reasons the first 10 are written out, followed by "; 2 more".
  if (by_count.size() > kReasonsShown)
    text += "; " + std::to_string(by_count.size() - kReasonsShown) + " more";
  return text;
}

void AppendMostFailed(std::string& page, const ReportTally& tally) {
  // Indexed by the service's number in the tally, as are the entries of `order`.
  const std::vector<std::size_t> failures = tally.FailuresByService();
  std::vector<std::size_t> order;
  for (const std::size_t service : tally.ServicesInOrder()) {
    if (failures[service] > 0) order.push_back(service);
  }
  // Services with equally many failures stay in the order of their lines, which also decides who
  // remains when the list is cut.
  std::stable_sort(order.begin(), order.end(),
                   [&failures](std::size_t a, std::size_t b) { return failures[a] > failures[b]; });
  if (order.size() > kMostFailed) order.resize(kMostFailed);
  page += "<h2>The services that failed most</h2>\n";
  if (order.empty()) {
    page += "<p>No service failed or was skipped.</p>\n";
    return;
  }
  page += "<p>The services whose latest row failed or was skipped for the most sites, at most " +
          std::to_string(kMostFailed) +
          ".</p>\n<table class=\"failed\"><thead><tr><th>Line</th><th>Service</th><th>Failed or skipped</th>"
          "</tr></thead><tbody>\n";
  for (const std::size_t service : order) {
    page += "<tr><td class=\"n\">" + std::to_string(tally.service(service).line) +
            "</td><td class=\"addr\">" + HtmlEscaped(tally.service(service).service) +
            "</td><td class=\"n\">" + std::to_string(failures[service]) + " of " +
            std::to_string(tally.sites().size()) + " sites</td></tr>\n";
  }
  page += "</tbody></table>\n";
}

// The latest rows as lines of the page, kept on the disk until their site's page is made, and the
// reasons of the dead services, with how many sites gave each.
class LatestLines {
 public:
  // The members are set up in the order of their declaration: `reasons_` takes its size from
  // `dead_`, which must therefore stand before it. The reading begins once all are ready, as it
  // calls Take.
  LatestLines(const ReportTally& tally, const RowSource& read, const std::string& folder,
              const std::string& html_path)
      : tally_(tally),
        dead_(tally.DeadServices()),
        dead_at_(tally.service_count(), -1),
        reasons_(dead_.size()),
        lines_(folder, html_path),
        line_at_(tally.cell_count(), 0),
        line_size_(tally.cell_count(), 0) {
    for (std::size_t i = 0; i < dead_.size(); ++i) dead_at_[dead_[i]] = static_cast<std::ptrdiff_t>(i);
    // Counts from 0 like the tally's own row numbers. `read` must hand over the same rows in the
    // same order, or IsLatest would take the wrong rows for the latest.
    std::uint64_t number = 0;
    read([this, &number](ReportRow&& row) { Take(row, number++); });
  }

  // The cell's number in the tally finds the place and the size of its line, whatever order the
  // lines were spilled in.
  void AppendTo(std::string& page, const Cell* cell) {
    const std::size_t at = tally_.NumberOf(cell);
    lines_.ReadInto(page, line_at_[at], line_size_[at]);
  }
  // The dead services (ReportTally::DeadServices), each with its reasons.
  DeadReasons dead_reasons() const {
    DeadReasons dead;
    // The pointers lead into `reasons_`, so the result must not outlive this object.
    for (std::size_t i = 0; i < dead_.size(); ++i) dead.emplace_back(dead_[i], &reasons_[i]);
    return dead;
  }

 private:
  void Take(const ReportRow& row, std::uint64_t number) {
    const Cell* cell = tally_.IsLatest(row, number);
    // A later row of the same site and service has replaced this one, so neither its line nor its
    // reason is wanted.
    if (cell == nullptr) return;
    const std::string line = ServiceRowHtml(row.service, row.site, row);
    line_at_[tally_.NumberOf(cell)] = lines_.Append(line);
    line_size_[tally_.NumberOf(cell)] = static_cast<std::uint32_t>(line.size());
    // A dead service has its place in `dead_` here, another one -1. As one row for each site gets
    // this far, the counts are numbers of sites.
    if (dead_at_[cell->service] >= 0)
      ++reasons_[static_cast<std::size_t>(dead_at_[cell->service])][row.reason];
  }

  const ReportTally& tally_;
  std::vector<std::size_t> dead_;
  // Found by the service's number in the tally, unlike `reasons_`, which is found by the place in
  // `dead_`.
  std::vector<std::ptrdiff_t> dead_at_;
  std::vector<std::map<std::string, std::size_t>> reasons_;
  SpilledText lines_;
  std::vector<std::uint64_t> line_at_;
  std::vector<std::uint32_t> line_size_;
};

// "; page <k> of <n> of this site: 1 <k> ... <n>", the others as links, for a site of several pages.
std::string PartLinks(const std::vector<std::string>& pages, std::size_t part) {
  // A site with a single page needs no links between pages.
  if (pages.size() < 2) return {};
  std::string links =
      "; page " + std::to_string(part + 1) + " of " + std::to_string(pages.size()) + " of this site:";
  for (std::size_t other = 0; other < pages.size(); ++other) {
    links += other == part
                 ? " <strong>" + std::to_string(other + 1) + "</strong>"
                 : " <a href=\"" + HtmlEscaped(pages[other]) + "\">" + std::to_string(other + 1) + "</a>";
  }
  return links;
}

void AppendDeadServices(std::string& page, const ReportTally& tally, const DeadReasons& dead) {
  std::vector<std::string> lines;
  lines.reserve(dead.size());
  // `lines` runs parallel to `dead`, so the table below finds a service's text by the same index.
  for (const auto& [service, reasons] : dead) lines.push_back(tally.service(service).service);
  if (!AppendDeadList(page, lines)) return;
  page += "<table class=\"reasons\"><thead><tr><th>Service</th><th>Reasons</th></tr></thead><tbody>\n";
  for (std::size_t i = 0; i < dead.size(); ++i) {
    page += "<tr><td class=\"addr\">" + HtmlEscaped(lines[i]) + "</td><td>" + Reasons(*dead[i].second) +
            "</td></tr>\n";
  }
  page += "</tbody></table>\n";
}

}  // namespace

std::string SitePageName(const std::string& page_name, std::size_t number, std::size_t count,
                         std::size_t part, const std::string& site) {
  std::string digits = std::to_string(number);
  // All numbers get the same width, so the files sort in the order of the sites: of 40 sites the
  // seventh is "007", of 1200 it is "0007".
  const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::string name = Stem(page_name) + ".site-" + digits;
  // For "report.html", the seventh of 40 sites and "example.com", part 0 gives
  // "report.site-007-example.com.html" and part 1 "report.site-007.2-example.com.html".
  if (part > 0) {
    name += '.';
    name += std::to_string(part + 1);
  }
  const std::string safe = SafeName(site);
  if (!safe.empty()) name += "-" + safe;
  return name + ".html";
}

void WriteSitePages(const ReportTally& tally, const std::vector<std::size_t>& sites, const RowSource& read,
                    const std::string& html_path, const ReportPageFacts& facts,
                    const std::vector<KeptFile>& keep, std::uint64_t page_bytes) {
  const std::filesystem::path given(html_path);
  const std::string overview_name = given.filename().string();
  const std::filesystem::path folder = given.parent_path();
  // This reads all the rows, before a page is written: if `read` throws, no page has been
  // replaced.
  LatestLines lines(tally, read, folder.string(), html_path);

  const std::vector<std::vector<const Cell*>> cells = tally.CellsBySite();
  const std::vector<OutcomeCounts> counts = tally.CountsBySite();
  const std::string sources = SourcesText(facts.sources);
  std::vector<SiteFigures> figures;
  figures.reserve(sites.size());
  for (std::size_t place = 0; place < sites.size(); ++place) {
    // `place` is the site's position on the overview and gives its number in the file names;
    // `site` is its index in the tally, by which the cells and counts are found.
    const std::size_t site = sites[place];
    SiteFigures figure{tally.sites()[site], counts[site], {}};
    const std::vector<Part> parts = PartsOf(cells[site], page_bytes);
    // The names of all the parts are gathered before the first one is written, since each page
    // links to the others.
    for (std::size_t part = 0; part < parts.size(); ++part) {
      figure.pages.push_back(SitePageName(overview_name, place + 1, sites.size(), part, figure.name));
    }
    for (std::size_t part = 0; part < parts.size(); ++part) {
      std::string page =
          PageHead("TAV report: " + figure.name) + "<h1>TAV report: " + HtmlEscaped(figure.name) +
          "</h1>\n<p class=\"meta\"><a href=\"" + HtmlEscaped(overview_name) + "\">All sites</a>" +
          PartLinks(figure.pages, part) + "; from " + sources + "; made " + HtmlEscaped(facts.made_at) +
          ". Each service counts with its latest row.</p>\n";
      AppendSites(page, {{figure.name, figure.counts, {}}});
      // The counts here are those of this part's rows, while the figures above are those of the
      // whole site.
      AppendServicesStart(page, parts[part].counts);
      for (std::size_t i = parts[part].begin; i < parts[part].end; ++i) lines.AppendTo(page, cells[site][i]);
      page += kServicesEnd;
      page += kPageEnd;
      WriteFileAtomically((folder / figure.pages[part]).string(), page, keep);
    }
    figures.push_back(std::move(figure));
  }

  std::string page =
      PageHead("TAV report") + "<h1>TAV report</h1>\n<p class=\"meta\">" + std::to_string(sites.size()) +
      (sites.size() == 1 ? " site, " : " sites, ") + std::to_string(tally.service_count()) +
      (tally.service_count() == 1 ? " service, " : " services, ") + std::to_string(tally.rows()) +
      (tally.rows() == 1 ? " row" : " rows") + " from " + sources + "; made " + HtmlEscaped(facts.made_at) +
      ". Each service counts with its latest row for each site. The rows of each site are on a "
      "page of its own: the site's name links to it.</p>\n";
  AppendSites(page, figures);
  AppendDeadServices(page, tally, lines.dead_reasons());
  AppendMostFailed(page, tally);
  page += kPageEnd;
  WriteFileAtomically(html_path, page, keep);
}

}  // namespace tav
