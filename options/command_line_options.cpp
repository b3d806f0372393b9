#include "options/command_line_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <variant>

#include "options/proxy_address.h"
#include "options/report_page_options.h"

namespace tav {

namespace {

// A whole number from `lowest` to `highest`, written in decimal digits alone.
std::optional<int> WholeNumber(std::string_view text, int lowest, int highest) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
      number < lowest || number > highest) {
    return std::nullopt;
  }
  return number;
}

std::optional<int> PageTimeout(std::string_view text) {
  return WholeNumber(text, kShortestPageTimeout, kLongestPageTimeout);
}

std::optional<int> SlotCount(std::string_view text) { return WholeNumber(text, kFewestSlots, kMostSlots); }

// The length of "http:" or "https:" (in any case) and the slashes that follow it, when `site` begins
// with such a slip for "http://" ("http:/x", "https:x"); 0 otherwise. "http:8080" is a host named http
// with its port, as "example.org:8080" is.
std::size_t MistypedWebSchemeLength(std::string_view site) {
  const std::size_t colon = site.find(':');
  if (colon == std::string_view::npos) return 0;
  std::string scheme(site.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return 0;
  const std::string_view rest = site.substr(colon + 1);
  const std::size_t port_end = rest.find_first_not_of("0123456789");
  if (!rest.empty() && port_end != 0 &&
      (port_end == std::string_view::npos ||
       std::string_view("/?#").find(rest[port_end]) != std::string_view::npos)) {
    return 0;
  }
  return colon + 1 + std::min(rest.find_first_not_of("/\\"), rest.size());
}

// The length of the scheme and "://" that `site` begins with, or of a mistyped "http://", or 0: a site
// is a host, perhaps followed by a path, and every address made from it already has its scheme.
std::size_t SchemeLength(std::string_view site) {
  const std::size_t end = site.find("://");
  if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(site[0])))
    return MistypedWebSchemeLength(site);
  for (const char c : site.substr(0, end)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return MistypedWebSchemeLength(site);
    }
  }
  return end + 3;
}

}  // namespace

std::optional<std::string> CommandLineOptions::Validate() const {
  if (auto problem = ReportPageProblem(*this)) return problem;
  if (report && report->empty()) return "--report needs a file name";
  if (resume && !report) return "--resume needs --report FILE";
  if (recheck && !report) return "--recheck needs --report FILE";
  if (site && multi_site) return "--site and --multi-site cannot be used together";
  if (const std::size_t scheme = site ? SchemeLength(*site) : 0; scheme != 0) {
    return "--site \"" + *site + "\": a site is written without \"" + site->substr(0, scheme) +
           "\", for example --site " + site->substr(scheme);
  }
  if (start && !site && !multi_site) return "--start needs --site SITE or --multi-site";
  if (page_timeout && !PageTimeout(*page_timeout)) {
    return "--page-timeout \"" + *page_timeout + "\" is not a whole number of seconds from " +
           std::to_string(kShortestPageTimeout) + " to " + std::to_string(kLongestPageTimeout);
  }
  if (parallel && !SlotCount(*parallel)) {
    return "--parallel \"" + *parallel + "\" is not a whole number of pages from " +
           std::to_string(kFewestSlots) + " to " + std::to_string(kMostSlots);
  }
  if (proxy) {
    const auto parsed = ParseProxyAddress(*proxy);
    if (const auto* why = std::get_if<std::string>(&parsed)) {
      return "--proxy \"" + MaskedProxyAddress(*proxy) + "\" is not a proxy address: " + *why;
    }
  }
  return std::nullopt;
}

int CommandLineOptions::PageTimeoutSeconds() const {
  if (!page_timeout) return kDefaultPageTimeout;
  return PageTimeout(*page_timeout).value_or(kDefaultPageTimeout);
}

int CommandLineOptions::Slots() const {
  if (!parallel) return kFewestSlots;
  return SlotCount(*parallel).value_or(kFewestSlots);
}

}  // namespace tav
