/*
 * Turns the condensed rows of a report into HTML, by appending piece after piece to one string.
 * BuildReportPage sets the order: head, table of sites, dead services, service rows, end. Some
 * pieces leave elements open for a later one to close: AppendServicesStart opens a table that
 * takes ServiceRowHtml rows and ends with kServicesEnd. Text from a report is escaped at the point
 * where it is joined to markup, so callers pass it in raw form. The functions keep no state
 * between calls.
 */
#include "user_files/report_page.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "user_files/report_cells.h"
#include "user_files/report_page_parts.h"
#include "user_files/report_page_style.h"

namespace tav {

namespace {

// This order is shared by the table columns, the bar parts, the legend and the buttons. An outcome
// missing here would be missing from them all, and would get no colour rule.
constexpr std::array<Outcome, 6> kOutcomes = {Outcome::Linked,    Outcome::Mentioned, Outcome::Loaded,
                                              Outcome::Unchecked, Outcome::Failed,    Outcome::Skipped};

// The bar of a site is this wide, whatever its number of services: its parts show shares.
constexpr double kBarWidth = 360;
constexpr int kBarHeight = 18;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new outcome; the return after it serves only a value outside the enumeration.
long CountOf(const OutcomeCounts& counts, Outcome outcome) {
  switch (outcome) {
    case Outcome::Linked:
      return counts.linked;
    case Outcome::Mentioned:
      return counts.mentioned;
    case Outcome::Loaded:
      return counts.loaded;
    case Outcome::Unchecked:
      return counts.unchecked;
    case Outcome::Failed:
      return counts.failed;
    case Outcome::Skipped:
      return counts.skipped;
  }
  return 0;
}

std::string Word(Outcome outcome) { return std::string(OutcomeWord(outcome)); }

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

bool IsWebAddress(std::string_view text) {
  auto starts = [text](std::string_view prefix) {
    if (text.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = text[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// A link for a web address; any other text (javascript:, data:, file:...) stays text.
std::string AddressCell(const std::string& address) {
  if (!IsWebAddress(address)) return HtmlEscaped(address);
  // The same escaped text serves as attribute and as content; with its quotes escaped it cannot
  // end the href early.
  const std::string escaped = HtmlEscaped(address);
  return "<a href=\"" + escaped + "\" rel=\"noopener noreferrer\">" + escaped + "</a>";
}

std::string Badge(Outcome outcome) {
  return "<span class=\"o o-" + Word(outcome) + "\">" + Word(outcome) + "</span>";
}

// The label names every outcome, also those with 0, so that the text alternative is complete,
// while only outcomes with a count get a rectangle.
std::string Bar(const OutcomeCounts& counts) {
  std::string label;
  std::string parts;
  double x = 0;
  for (const Outcome outcome : kOutcomes) {
    const long count = CountOf(counts, outcome);
    if (!label.empty()) label += ", ";
    label += std::to_string(count) + " " + Word(outcome);
    // Besides leaving out empty parts, this keeps a site without rows from reaching the division
    // by its total.
    if (count == 0) continue;
    // With 30 linked of a total of 120 the part is 360 * 30 / 120 = 90 wide, and the next one
    // starts at x = 90. The casts keep the division from being done in integers.
    const double width = kBarWidth * static_cast<double>(count) / static_cast<double>(counts.total());
    parts += "<rect class=\"part\" data-outcome=\"" + Word(outcome) + "\" data-count=\"" +
             std::to_string(count) + "\" x=\"" + Decimal(x) + "\" y=\"0\" width=\"" + Decimal(width) +
             "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"" +
             std::string(OutcomeColour(outcome)) + "\"><title>" + std::to_string(count) + " " +
             Word(outcome) + "</title></rect>";
    // The sum keeps the unrounded width; only the printed numbers are rounded to two decimals, so
    // rounding errors do not add up along the bar.
    x += width;
  }
  return "<svg class=\"bar\" width=\"" + Decimal(kBarWidth) + "\" height=\"" + std::to_string(kBarHeight) +
         "\" viewBox=\"0 0 " + Decimal(kBarWidth) + " " + std::to_string(kBarHeight) +
         "\" role=\"img\" aria-label=\"" + label + "\">" + parts + "</svg>";
}

// The colour rules of the outcomes, from the one table of colours that the bars use too.
std::string OutcomeStyle() {
  // The class names have to match the "o-" classes that Badge and the legend's swatches write.
  std::string style;
  for (const Outcome outcome : kOutcomes) {
    style += ".o-" + Word(outcome) + " { background: " + std::string(OutcomeColour(outcome)) + "; }\n";
  }
  return style;
}

// A site's name as the link to its page, followed by the links to each of its pages when its rows
// fill more than one.
std::string SiteLinks(const SiteFigures& site) {
  // Needs at least one page, which AppendSites checks before it calls. With three pages the name
  // links to the first, and then come the links 1, 2 and 3, the first page among them.
  std::string links =
      "<a href=\"" + HtmlEscaped(site.pages.front()) + "\">" + HtmlEscaped(site.name) + "</a>";
  if (site.pages.size() == 1) return links;
  links += " <span class=\"parts\">pages";
  for (std::size_t i = 0; i < site.pages.size(); ++i) {
    links += " <a href=\"" + HtmlEscaped(site.pages[i]) + "\">" + std::to_string(i + 1) + "</a>";
  }
  return links + "</span>";
}

}  // namespace

void AppendSites(std::string& page, const std::vector<SiteFigures>& sites) {
  page += "<h2>Sites</h2>\n<table class=\"sites\"><thead><tr><th>Site</th><th>Services</th>";
  for (const Outcome outcome : kOutcomes) {
    page += "<th>" + Word(outcome) + "</th>";
    // The two extra headings come right after Linked, and the loop over the cells below adds its
    // two at the same place; a change to one without the other would shift the figures under the
    // wrong headings.
    if (outcome == Outcome::Linked) page += "<th>followed</th><th>not followed</th>";
  }
  page += "<th>Share of the services</th></tr></thead><tbody>\n";
  for (const SiteFigures& site : sites) {
    const OutcomeCounts& counts = site.counts;
    page += "<tr class=\"site\"><td class=\"site-name\">" +
            (site.pages.empty() ? HtmlEscaped(site.name) : SiteLinks(site)) + "</td><td class=\"n\">" +
            std::to_string(counts.total()) + "</td>";
    for (const Outcome outcome : kOutcomes) {
      page += "<td class=\"n\" data-outcome=\"" + Word(outcome) + "\">" +
              std::to_string(CountOf(counts, outcome)) + "</td>";
      if (outcome != Outcome::Linked) continue;
      page += "<td class=\"n\" data-follow=\"followed\">" + std::to_string(counts.followed) +
              "</td><td class=\"n\" data-follow=\"not followed\">" + std::to_string(counts.not_followed()) +
              "</td>";
    }
    page += "<td>" + Bar(counts) + "</td></tr>\n";
  }
  page += "</tbody></table>\n<p class=\"legend\">";
  for (const Outcome outcome : kOutcomes) {
    page += "<span><span class=\"swatch o-" + Word(outcome) + "\"></span>" + Word(outcome) + "</span> ";
  }
  page += "</p>\n";
}

// Writes the heading and the rule in either case. The result tells the caller whether a list was
// written, so that AppendDeadServices adds its table of reasons only below one.
bool AppendDeadList(std::string& page, const std::vector<std::string>& dead) {
  page +=
      "<h2>Dead services</h2>\n<p class=\"rule\">A service is dead when it failed or was skipped for every "
      "site in at least two runs (a resumed run asks again), or in a re-check after a run; one failure "
      "alone is no proof.</p>\n";
  if (dead.empty()) {
    page += "<p>No service failed or was skipped so for every site.</p>\n";
    return false;
  }
  // The box has a line more than the list, up to 13: 3 services give 4 rows, 40 give 13 and the
  // rest is scrolled to. HTML drops the line break right after the opening tag, so the text to
  // copy starts with the first service.
  page += "<p>" + std::to_string(dead.size()) +
          (dead.size() == 1 ? " service failed or was skipped" : " services failed or were skipped") +
          " so for every site of the report: the lines to take out of web.txt.</p>\n"
          "<textarea class=\"dead\" readonly rows=\"" +
          std::to_string(std::min<std::size_t>(dead.size(), 12) + 1) + "\" spellcheck=\"false\">\n";
  for (const std::string& service : dead) page += HtmlEscaped(service) + "\n";
  page += "</textarea>\n";
  return true;
}

// Leaves the div, the table and its body open. The buttons stand before the table inside the same
// div, and the word in a button's id is the one ServiceRowHtml puts in a row's "r-" class, so a
// style rule can pair them.
void AppendServicesStart(std::string& page, const OutcomeCounts& all) {
  page +=
      "<h2>Services</h2>\n<div class=\"services\">\n<span class=\"show\">Show:</span>\n"
      "<input type=\"radio\" name=\"show\" id=\"show-all\" checked><label for=\"show-all\">all (" +
      std::to_string(all.total()) + ")</label>\n";
  for (const Outcome outcome : kOutcomes) {
    page += "<input type=\"radio\" name=\"show\" id=\"show-" + Word(outcome) + "\"><label for=\"show-" +
            Word(outcome) + "\">" + Word(outcome) + " (" + std::to_string(CountOf(all, outcome)) +
            (outcome == Outcome::Linked ? ": " + std::to_string(all.followed) + " followed, " +
                                              std::to_string(all.not_followed()) + " not followed"
                                        : std::string()) +
            ")</label>\n";
  }
  page +=
      "<table class=\"services\"><thead><tr><th>Line</th><th>Service</th><th>Site</th><th>Outcome</th>"
      "<th>Reason</th><th>HTTP</th><th>Page</th><th>Title</th><th>Link to the site</th></tr></thead>"
      "<tbody>\n";
}

// The nine cells must keep the order of the headings in AppendServicesStart.
std::string ServiceRowHtml(const std::string& service, const std::string& site, const ReportRow& row) {
  // Without a final address the row shows the address that was asked for.
  const std::string& page_address = row.final_address.empty() ? row.target : row.final_address;
  std::string link = AddressCell(row.link);
  if (!row.rel.empty()) link += " <span class=\"rel\">(" + HtmlEscaped(row.rel) + ")</span>";
  // An HTTP status of 0 leaves its cell empty instead of showing a 0.
  return "<tr class=\"r-" + Word(row.outcome) + "\"><td class=\"n\">" + std::to_string(row.line) +
         "</td><td class=\"addr\">" + HtmlEscaped(service) + "</td><td>" + HtmlEscaped(site) + "</td><td>" +
         Badge(row.outcome) + "</td><td>" + HtmlEscaped(row.reason) + "</td><td class=\"n\">" +
         (row.http_status == 0 ? std::string() : std::to_string(row.http_status)) +
         "</td><td class=\"addr\">" + AddressCell(page_address) + "</td><td class=\"title\">" +
         HtmlEscaped(ReportTitle(row.title)) + "</td><td class=\"addr\">" + link + "</td></tr>\n";
}

// As default-src 'none' blocks everything not named, style-src has to allow the inline style
// element. The outcome colours follow the fixed style, so they win over its rules of equal
// specificity.
std::string PageHead(std::string_view title) {
  // The policy comes first in the head, before anything taken from a report.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
         "'unsafe-inline'; "
         "base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         HtmlEscaped(title) + "</title>\n<style>\n" + std::string(kReportPageStyle) + OutcomeStyle() +
         "</style>\n</head>\n<body>\n";
}

std::string SourcesText(const std::vector<std::string>& sources) {
  std::string text;
  for (const std::string& source : sources) {
    if (!text.empty()) text += ", ";
    text += "<span class=\"source\">" + HtmlEscaped(source) + "</span>";
  }
  return text;
}

namespace {

void AppendDeadServices(std::string& page, const ReportOverview& overview) {
  const std::vector<const ReportOverview::Service*> dead = overview.DeadServices();
  std::vector<std::string> lines;
  lines.reserve(dead.size());
  for (const ReportOverview::Service* service : dead) lines.push_back(service->service);
  if (!AppendDeadList(page, lines)) return;
  page +=
      "<table class=\"reasons\"><thead><tr><th>Service</th><th>Site</th><th>Outcome</th>"
      "<th>Reason</th></tr></thead><tbody>\n";
  for (const ReportOverview::Service* service : dead) {
    // The map is ordered by site number, so the reasons follow the order of the sites table, and
    // the number indexes overview.sites() directly.
    for (const auto& [site, row] : service->latest) {
      page += "<tr><td class=\"addr\">" + HtmlEscaped(service->service) + "</td><td>" +
              HtmlEscaped(overview.sites()[site]) + "</td><td>" + Badge(row.outcome) + "</td><td>" +
              HtmlEscaped(row.reason) + "</td></tr>\n";
    }
  }
  page += "</tbody></table>\n";
}

// The choice of outcome is a row of radio buttons before the table: the style hides the rows of the
// other outcomes for the checked one, so the choice needs no script.
void AppendServices(std::string& page, const ReportOverview& overview) {
  // The sum counts pairs of service and site, not services: 10 services with a row for each of 3
  // sites give "all (30)", the number of rows in the table below.
  OutcomeCounts all;
  for (std::size_t i = 0; i < overview.sites().size(); ++i) all.Add(overview.CountsOf(i));
  AppendServicesStart(page, all);
  for (const ReportOverview::Service* service : overview.services()) {
    for (const auto& [site, row] : service->latest) {
      page += ServiceRowHtml(service->service, overview.sites()[site], row);
    }
  }
  page += kServicesEnd;
}

}  // namespace

// One pass over the input, so the & of a reference just written is not escaped again. A second
// call would do that, turning "&lt;" into "&amp;lt;", so text must be escaped exactly once. Bytes
// outside the five characters, those of multi-byte UTF-8 included, pass unchanged.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string BuildReportPage(const ReportOverview& overview, const ReportPageFacts& facts) {
  std::string page =
      PageHead("TAV report") + "<h1>TAV report</h1>\n<p class=\"meta\">" +
      std::to_string(overview.sites().size()) + (overview.sites().size() == 1 ? " site, " : " sites, ") +
      std::to_string(overview.services().size()) +
      (overview.services().size() == 1 ? " service, " : " services, ") + std::to_string(overview.rows()) +
      (overview.rows() == 1 ? " row" : " rows") + " from " + SourcesText(facts.sources) + "; made " +
      HtmlEscaped(facts.made_at) + ". Each service counts with its latest row for each site.</p>\n";
  std::vector<SiteFigures> sites;
  sites.reserve(overview.sites().size());
  for (std::size_t i = 0; i < overview.sites().size(); ++i) {
    // The empty list of pages makes AppendSites show the name as plain text, since the site's rows
    // are on this same page.
    sites.push_back({overview.sites()[i], overview.CountsOf(i), {}});
  }
  AppendSites(page, sites);
  AppendDeadServices(page, overview);
  AppendServices(page, overview);
  page += kPageEnd;
  return page;
}

}  // namespace tav
