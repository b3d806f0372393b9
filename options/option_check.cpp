#include "options/option_check.h"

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

// The combinations of options that do not fit together, in the order they are told.
std::optional<std::string> CombinationProblem(const GivenOptions& o) {
  if (auto problem = ReportPageProblem(o)) return problem;
  if (o.report && o.report->empty()) return "--report needs a file name";
  if (o.resume && !o.report) return "--resume needs --report FILE";
  if (o.recheck && !o.report) return "--recheck needs --report FILE";
  if (o.site && o.multi_site) return "--site and --multi-site cannot be used together";
  if (const std::size_t scheme = o.site ? SchemeLength(*o.site) : 0; scheme != 0) {
    return "--site \"" + *o.site + "\": a site is written without \"" + o.site->substr(0, scheme) +
           "\", for example --site " + o.site->substr(scheme);
  }
  if (o.start && !o.site && !o.multi_site) return "--start needs --site SITE or --multi-site";
  return std::nullopt;
}

}  // namespace

std::variant<CommandLineOptions, std::string> CheckOptions(const GivenOptions& given) {
  if (auto problem = CombinationProblem(given)) return *problem;
  CommandLineOptions options;
  static_cast<PlainOptions&>(options) = given;
  if (given.page_timeout) {
    options.page_timeout = PageTimeout(*given.page_timeout);
    if (!options.page_timeout) {
      return "--page-timeout \"" + *given.page_timeout + "\" is not a whole number of seconds from " +
             std::to_string(kShortestPageTimeout) + " to " + std::to_string(kLongestPageTimeout);
    }
  }
  if (given.parallel) {
    options.slots = SlotCount(*given.parallel);
    if (!options.slots) {
      return "--parallel \"" + *given.parallel + "\" is not a whole number of pages from " +
             std::to_string(kFewestSlots) + " to " + std::to_string(kMostSlots);
    }
  }
  options.proxy = given.proxy_from_file;
  if (!given.proxies.empty()) {
    const std::string& text = given.proxies.front();
    auto parsed = ParseProxyAddress(text);
    if (const auto* why = std::get_if<std::string>(&parsed)) {
      return "--proxy \"" + MaskedProxyAddress(text) + "\" is not a proxy address: " + *why;
    }
    options.proxy = std::get<ProxyAddress>(std::move(parsed));
  }
  return options;
}

}  // namespace tav
