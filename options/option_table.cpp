#include "options/option_table.h"

#include "options/option_ranges.h"
#include "timing/waits.h"

namespace tav {

namespace {

std::vector<OptionSpec> MakeTable() {
  const std::string page_timeout_help = "Give up a page that has not loaded SECONDS after its request (" +
                                        std::to_string(kShortestPageTimeout) + " to " +
                                        std::to_string(kLongestPageTimeout) + ", default " +
                                        std::to_string(kDefaultPageTimeout) + ")";
  return {
      {"report", &GivenOptions::report, "FILE",
       "Append a row for every page to FILE, a CSV file, with proof of its link; print the progress on "
       "stdout",
       false},
      {"resume", &GivenOptions::resume, nullptr,
       "Ask only for the targets the report does not hold as loaded yet (needs --report)", false},
      {"recheck", &GivenOptions::recheck, nullptr,
       "Ask again only for the targets whose latest row is linked or mentioned (needs --report)", false},
      {"site", &GivenOptions::site, "SITE",
       "Put SITE into the entry box, as if typed (written without http://, for example example.org)", true},
      {"multi-site", &GivenOptions::multi_site, nullptr, "Tick Multi Site", false},
      {"extra-slow", &GivenOptions::extra_slow, nullptr, "Tick Extra Slow", false},
      {"start", &GivenOptions::start, nullptr,
       "Press Start once the intro page is shown (needs --site or --multi-site)", false},
      {"exit-when-done", &GivenOptions::exit_when_done, nullptr,
       "End the program a few seconds after the run has ended", false},
      {"page-timeout", &GivenOptions::page_timeout, "SECONDS", page_timeout_help, true},
      {"parallel", &GivenOptions::parallel, "N",
       "Keep up to N pages in flight at once, never two on one host at once (" +
           std::to_string(kFewestSlots) + " to " + std::to_string(kMostSlots) + ", default " +
           std::to_string(kFewestSlots) + ")",
       true},
      {"proxy", &GivenOptions::proxies, "URL",
       "Send every request through the proxy at URL (http, https, socks5, socks4, socks4a or socks)", true},
      {"proxy-file", &GivenOptions::proxy_file, "FILE",
       "Send every request through the proxy whose URL is the one line of FILE, readable by you alone",
       false},
      {"html", &GivenOptions::html, "FILE",
       "Keep FILE, an HTML page, as the overview of the report (--report), written at start, after each "
       "site and at the end; a big report's sites get pages of their own beside it",
       false},
      {"from-report", &GivenOptions::from_reports, "FILE",
       "Make the --html page and a summary from the reports FILE… (or a folder of them) without a run, and "
       "end",
       false, true},
      {"version", &GivenOptions::version, nullptr, "Print the version and end", false},
  };
}

}  // namespace

std::span<const OptionSpec> OptionTable() {
  static const std::vector<OptionSpec> table = MakeTable();
  return table;
}

}  // namespace tav
