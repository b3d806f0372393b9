#include "options/command_line_options.h"

#include <charconv>
#include <string_view>
#include <variant>

#include "options/proxy_address.h"
#include "options/report_page_options.h"

namespace tav {

namespace {

// A whole number in the allowed range, written in decimal digits alone.
std::optional<int> PageTimeout(std::string_view text) {
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
      seconds < kShortestPageTimeout || seconds > kLongestPageTimeout) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::optional<std::string> CommandLineOptions::Validate() const {
  if (auto problem = ReportPageProblem(*this)) return problem;
  if (report && report->empty()) return "--report needs a file name";
  if (resume && !report) return "--resume needs --report FILE";
  if (site && multi_site) return "--site and --multi-site cannot be used together";
  if (start && !site && !multi_site) return "--start needs --site SITE or --multi-site";
  if (page_timeout && !PageTimeout(*page_timeout)) {
    return "--page-timeout \"" + *page_timeout + "\" is not a whole number of seconds from " +
           std::to_string(kShortestPageTimeout) + " to " + std::to_string(kLongestPageTimeout);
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

}  // namespace tav
