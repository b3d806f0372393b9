#include "app/command_line.h"

#include <glib.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/proxy_address.h"
#include "options/proxy_file.h"
#include "platform/glib_holders.h"
#include "user_files/report_page_file.h"

namespace tav {
namespace {

constexpr const char* kUsageLine = "Usage: tav [OPTION…]";

struct OptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// The raw values GLib fills in; strings it allocates are freed with the holder.
struct RawOptions {
  gchar* report = nullptr;
  gboolean resume = FALSE;
  gboolean recheck = FALSE;
  gchar* site = nullptr;
  gboolean multi_site = FALSE;
  gboolean extra_slow = FALSE;
  gboolean start = FALSE;
  gboolean exit_when_done = FALSE;
  gchar* page_timeout = nullptr;
  gchar* parallel = nullptr;
  gchar** proxies = nullptr;  // every --proxy given, so that a second one is seen
  gchar* proxy_file = nullptr;
  gchar* html = nullptr;
  gchar** from_reports = nullptr;
  gboolean version = FALSE;

  ~RawOptions() {
    for (gchar* text : {report, site, page_timeout, parallel, proxy_file, html}) g_free(text);
    g_strfreev(proxies);
    g_strfreev(from_reports);
  }
};

// Overwrites the password of a proxy address wherever the arguments hold it, in place: the process
// list shows the program's own argument memory.
void HidePassword(const std::string& proxy, const std::vector<char*>& arguments) {
  const std::optional<std::string_view> found = FindProxyPassword(proxy);
  if (!found || found->empty()) return;
  const std::string password(*found);
  for (char* argument : arguments) {
    for (char* at = std::strstr(argument, password.c_str()); at != nullptr;
         at = std::strstr(at + password.size(), password.c_str())) {
      std::memset(at, '*', password.size());
    }
  }
}

int UsageError(const std::string& message) {
  std::cerr << "tav: " << message << '\n' << kUsageLine << '\n';
  return 2;
}

// The address in the file of --proxy-file, or nothing after a usage error that names the file and what
// is wrong with it; the address itself, which may hold a password, is never shown.
std::optional<std::string> ProxyFromFile(const std::string& path) {
  const std::string named = "--proxy-file " + path;
  ProxyFileRead read = ReadProxyFile(path);
  if (!read.why.empty()) {
    UsageError(named + ": " + read.why);
    return std::nullopt;
  }
  if (!g_utf8_validate(read.address.c_str(), static_cast<gssize>(read.address.size()), nullptr)) {
    UsageError(named + ": it is not UTF-8 text");
    return std::nullopt;
  }
  const auto parsed = ParseProxyAddress(read.address);
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    UsageError(named + ": it holds no proxy address: " + *why);
    return std::nullopt;
  }
  return read.address;
}

// The options as they were given, before they are checked against each other; `proxy` is the one
// --proxy, or null.
CommandLineOptions OptionsAsGiven(const RawOptions& raw, const char* proxy) {
  CommandLineOptions options;
  if (raw.report != nullptr) options.report = raw.report;
  options.resume = raw.resume;
  options.recheck = raw.recheck;
  if (raw.site != nullptr) options.site = raw.site;
  options.multi_site = raw.multi_site;
  options.extra_slow = raw.extra_slow;
  options.start = raw.start;
  options.exit_when_done = raw.exit_when_done;
  if (raw.page_timeout != nullptr) options.page_timeout = raw.page_timeout;
  if (raw.parallel != nullptr) options.parallel = raw.parallel;
  if (proxy != nullptr) options.proxy = proxy;
  if (raw.html != nullptr) options.html = raw.html;
  for (gchar** report = raw.from_reports; report != nullptr && *report != nullptr; ++report) {
    options.from_reports.emplace_back(*report);
  }
  return options;
}

}  // namespace

CommandLineOutcome ReadCommandLine(int argc, char* argv[]) {
  RawOptions raw;
  const std::string page_timeout_help = "Give up a page that has not loaded SECONDS after its request (" +
                                        std::to_string(kShortestPageTimeout) + " to " +
                                        std::to_string(kLongestPageTimeout) + ", default " +
                                        std::to_string(kDefaultPageTimeout) + ")";
  const GOptionEntry entries[] = {
      {"report", 0, 0, G_OPTION_ARG_FILENAME, &raw.report,
       "Append a row for every page to FILE, a CSV file, with proof of its link; print the progress on "
       "stdout",
       "FILE"},
      {"resume", 0, 0, G_OPTION_ARG_NONE, &raw.resume,
       "Ask only for the targets the report does not hold as loaded yet (needs --report)", nullptr},
      {"recheck", 0, 0, G_OPTION_ARG_NONE, &raw.recheck,
       "Ask again only for the targets whose latest row is linked or mentioned (needs --report)", nullptr},
      // Taken as the bytes given, whatever the locale's character set; checked to be UTF-8 below.
      {"site", 0, 0, G_OPTION_ARG_FILENAME, &raw.site,
       "Put SITE into the entry box, as if typed (written without http://, for example example.org)", "SITE"},
      {"multi-site", 0, 0, G_OPTION_ARG_NONE, &raw.multi_site, "Tick Multi Site", nullptr},
      {"extra-slow", 0, 0, G_OPTION_ARG_NONE, &raw.extra_slow, "Tick Extra Slow", nullptr},
      {"start", 0, 0, G_OPTION_ARG_NONE, &raw.start,
       "Press Start once the intro page is shown (needs --site or --multi-site)", nullptr},
      {"exit-when-done", 0, 0, G_OPTION_ARG_NONE, &raw.exit_when_done,
       "End the program a few seconds after the run has ended", nullptr},
      // These two as well: GLib's conversion from the locale's character set fails on any byte above
      // 127 under the C locale (cron's), with a message that names no option.
      {"page-timeout", 0, 0, G_OPTION_ARG_FILENAME, &raw.page_timeout, page_timeout_help.c_str(), "SECONDS"},
      {"parallel", 0, 0, G_OPTION_ARG_FILENAME, &raw.parallel,
       "Keep up to N pages in flight at once, never two on one host at once (1 to 32, default 1)", "N"},
      {"proxy", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &raw.proxies,
       "Send every request through the proxy at URL (http, https, socks5, socks4, socks4a or socks)", "URL"},
      {"proxy-file", 0, 0, G_OPTION_ARG_FILENAME, &raw.proxy_file,
       "Send every request through the proxy whose URL is the one line of FILE, readable by you alone",
       "FILE"},
      {"html", 0, 0, G_OPTION_ARG_FILENAME, &raw.html,
       "Keep FILE, one HTML page, as the overview of the report (--report), written at start, after each "
       "site and at the end",
       "FILE"},
      {"from-report", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &raw.from_reports,
       "Make the --html page and a summary from the reports FILE… (or a folder of them) without a run, and "
       "end",
       "FILE"},
      {"version", 0, 0, G_OPTION_ARG_NONE, &raw.version, "Print the version and end", nullptr},
      {},
  };
  std::unique_ptr<GOptionContext, OptionContextFree> context(g_option_context_new(nullptr));
  g_option_context_set_summary(context.get(),
                               "Opens the page of every service of web.txt for a site, one after another.");
  g_option_context_add_main_entries(context.get(), entries, nullptr);

  // GLib takes away what it has read; the strings themselves stay the program's own.
  std::vector<char*> arguments(argv, argv + argc);
  std::vector<char*> remaining = arguments;
  int remaining_count = argc;
  char** remaining_argv = remaining.data();
  GError* raw_error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &remaining_count, &remaining_argv, &raw_error);
  GErrorPtr error(raw_error);
  const int proxy_count = raw.proxies == nullptr ? 0 : static_cast<int>(g_strv_length(raw.proxies));
  for (int i = 0; i < proxy_count; ++i) HidePassword(raw.proxies[i], arguments);
  if (!parsed) return {std::nullopt, UsageError(error->message)};
  // The reports of a batch job are many: "--from-report reports/*.csv" gives them all after one option.
  const bool more_reports = raw.from_reports != nullptr;
  if (remaining_count > 1 && !more_reports) {
    return {std::nullopt, UsageError(std::string("unexpected argument: ") + remaining_argv[1])};
  }
  if (raw.version) {
    std::cout << "tav " << TAV_VERSION << '\n';
    return {std::nullopt, 0};
  }

  // A second --proxy would leave the first one's password in the process list for a whole run, had
  // it not been hidden above; and which of them was meant is a guess.
  if (proxy_count > 1) return {std::nullopt, UsageError("--proxy is given more than once")};
  if (proxy_count == 1 && raw.proxy_file != nullptr) {
    return {std::nullopt, UsageError("--proxy and --proxy-file cannot be given together")};
  }
  const char* proxy = proxy_count == 1 ? raw.proxies[0] : nullptr;
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"--site", raw.site},
                                    {"--page-timeout", raw.page_timeout},
                                    {"--parallel", raw.parallel},
                                    {"--proxy", proxy}}) {
    if (value != nullptr && !g_utf8_validate(value, -1, nullptr)) {
      return {std::nullopt, UsageError(std::string(name) + " is not UTF-8 text")};
    }
  }
  CommandLineOptions options = OptionsAsGiven(raw, proxy);
  for (int i = 1; more_reports && i < remaining_count; ++i)
    options.from_reports.emplace_back(remaining_argv[i]);
  if (raw.proxy_file != nullptr) {
    const std::optional<std::string> address = ProxyFromFile(raw.proxy_file);
    if (!address) return {std::nullopt, 2};
    options.proxy = *address;
  }
  if (auto problem = options.Validate()) return {std::nullopt, UsageError(*problem)};
  // A page of existing reports needs no window: it is made here, before the toolkit starts.
  if (!options.from_reports.empty())
    return {std::nullopt, MakeReportPage(options.from_reports, *options.html, std::cout, std::cerr)};
  return {std::move(options), 0};
}

}  // namespace tav
