#include "run/checked_site.h"

#include <cstddef>

#include "run/ascii_text.h"

namespace tav {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutLeadingBlanks(std::string_view site) {
  while (!site.empty() && IsBlank(site.front())) site.remove_prefix(1);
  return site;
}

}  // namespace

bool SiteSaysHttps(std::string_view given) {
  return StartsWithNoCase(WithoutLeadingBlanks(given), "https://");
}

std::string CheckedSite(std::string_view given) {
  std::string_view site = WithoutLeadingBlanks(given);
  while (!site.empty() && IsBlank(site.back())) site.remove_suffix(1);
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(site, scheme)) {
      site.remove_prefix(scheme.size());
      break;
    }
  }
  return site.empty() ? std::string(given) : std::string(site);
}

std::string_view SiteHost(std::string_view site) {
  const std::string_view authority = site.substr(0, site.find_first_of("/?#"));
  if (authority.starts_with('[')) {
    const std::size_t bracket = authority.find(']');
    return bracket == std::string_view::npos ? authority : authority.substr(0, bracket + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace tav
